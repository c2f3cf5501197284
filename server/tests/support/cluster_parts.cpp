#include "cluster_parts.hpp"

#include <array>
#include <filesystem>
#include <stdexcept>

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <csignal>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "redis_link.hpp"

namespace quorbit::test {

namespace net = boost::asio;
using tcp = net::ip::tcp;
namespace fs = std::filesystem;

namespace {

std::string postgresBin() {
    std::string best;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql"))
        if (fs::exists(entry.path() / "bin/initdb") && entry.path().string() > best) best = entry.path().string();
    if (best.empty()) throw std::runtime_error("PostgreSQL is not installed (Debian's postgresql)");
    return best + "/bin/";
}

// PostgreSQL refuses to run as root: the tests run it as `nobody`, without a shell in between so
// that signals reach it.
std::vector<std::string> asNobody(std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"});
    return argv;
}

void runToEnd(const std::vector<std::string>& argv, const std::string& what) {
    ChildProcess child(argv);
    std::string output;
    while (auto line = child.readLine(60s)) output += *line + "\n";
    auto status = child.waitForExit(30s);
    if (!status || *status != 0) throw std::runtime_error(what + " failed:\n" + output);
}

void stop(std::unique_ptr<ChildProcess>& child, int signal) {
    if (!child) return;
    ::kill(child->pid(), signal);
    child->waitForExit(15s);
    child.reset();
}

// Copies one direction until either side ends, then ends both.
struct Splice : std::enable_shared_from_this<Splice> {
    tcp::socket client, backend;
    std::array<char, 16384> up{}, down{};
    Splice(tcp::socket c, tcp::socket b) : client(std::move(c)), backend(std::move(b)) {}

    void start() {
        pump(client, backend, up);
        pump(backend, client, down);
    }
    void pump(tcp::socket& from, tcp::socket& to, std::array<char, 16384>& buffer) {
        from.async_read_some(net::buffer(buffer), [self = shared_from_this(), &from, &to, &buffer](auto ec, size_t n) {
            if (ec) return self->end();
            net::async_write(to, net::buffer(buffer.data(), n), [self, &from, &to, &buffer](auto ec, size_t) {
                if (ec) return self->end();
                self->pump(from, to, buffer);
            });
        });
    }
    // Shut down, not only closed: a child process the test forked meanwhile may hold a copy of the
    // socket, and the other end must still see this one end.
    void end() {
        boost::system::error_code ignored;
        client.shutdown(tcp::socket::shutdown_both, ignored);
        backend.shutdown(tcp::socket::shutdown_both, ignored);
        client.close(ignored);
        backend.close(ignored);
    }
};

}  // namespace

unsigned short freeLoopbackPort() {
    net::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

PostgresProcess::PostgresProcess() {
    char pattern[] = "/tmp/quorbit-pg-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    auto* nobody = ::getpwnam("nobody");
    if (!nobody || ::chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
        throw std::runtime_error("cannot hand " + dir_ + " to nobody");
    auto bin = postgresBin();
    runToEnd(asNobody({bin + "initdb", "-D", dir_ + "/data", "-A", "trust", "-U", "quorbit", "--no-sync"}), "initdb");
    port_ = freeLoopbackPort();
    server_ = std::make_unique<ChildProcess>(
        asNobody({bin + "postgres", "-D", dir_ + "/data", "-p", std::to_string(port_), "-k", dir_, "-c",
                  "listen_addresses=127.0.0.1", "-c", "fsync=off", "-c", "synchronous_commit=off", "-c",
                  "full_page_writes=off", "-c", "max_connections=200"}));
    for (int i = 0; i < 200; ++i) {
        if (PQping(url().c_str()) == PQPING_OK) return;
        std::this_thread::sleep_for(100ms);
    }
    throw std::runtime_error("PostgreSQL did not start");
}

PostgresProcess::~PostgresProcess() {
    stop(server_, SIGINT);  // a fast shutdown, so no server process outlives the test
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

std::string PostgresProcess::url() const {
    return "postgresql://quorbit@127.0.0.1:" + std::to_string(port_) + "/postgres";
}

RedisProcess::RedisProcess() {
    port_ = freeLoopbackPort();
    server_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "redis-server", "--port", std::to_string(port_), "--bind", "127.0.0.1", "--save", "", "--appendonly", "no",
        "--dir", dir_.path()});
    for (int i = 0; i < 100; ++i) {
        if (auto link = server::RedisLink::connect({"127.0.0.1", port_, {}}, 200ms); link && link->command({"PING"}))
            return;
        std::this_thread::sleep_for(100ms);
    }
    throw std::runtime_error("redis-server did not start");
}

RedisProcess::~RedisProcess() { stop(server_, SIGTERM); }

TcpProxy::TcpProxy(std::vector<unsigned short> backends)
    : acceptor_(io_, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)), backends_(std::move(backends)) {
    port_ = acceptor_.local_endpoint().port();
    accept();
    thread_ = std::thread([this] { io_.run(); });
}

TcpProxy::~TcpProxy() {
    io_.stop();
    thread_.join();
}

void TcpProxy::accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket client) {
        if (ec) return;
        for (auto port : backends_) {
            tcp::socket backend(io_);
            boost::system::error_code refused;
            backend.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), refused);
            if (refused) continue;
            std::make_shared<Splice>(std::move(client), std::move(backend))->start();
            break;
        }
        accept();  // a client no backend took is dropped with its socket
    });
}

}  // namespace quorbit::test
