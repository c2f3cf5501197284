#pragma once
// What many server nodes share, started by the test itself on loopback ports of the test namespace:
// PostgreSQL (as the unprivileged `nobody`, in a folder of its own), Redis, and a TCP load balancer
// that sends each new connection to the first backend that accepts it.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "child_process.hpp"

namespace quorbit::test {

unsigned short freeLoopbackPort();

class PostgresProcess {
public:
    PostgresProcess();
    ~PostgresProcess();
    std::string url() const;

private:
    std::string dir_;
    unsigned short port_ = 0;
    std::unique_ptr<ChildProcess> server_;
};

class RedisProcess {
public:
    RedisProcess();
    ~RedisProcess();
    std::string url() const { return "redis://127.0.0.1:" + std::to_string(port_); }

private:
    TempDir dir_;
    unsigned short port_ = 0;
    std::unique_ptr<ChildProcess> server_;
};

class TcpProxy {
public:
    explicit TcpProxy(std::vector<unsigned short> backends);
    ~TcpProxy();
    unsigned short port() const { return port_; }

private:
    void accept();

    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::vector<unsigned short> backends_;
    unsigned short port_ = 0;
    std::thread thread_;
};

}  // namespace quorbit::test
