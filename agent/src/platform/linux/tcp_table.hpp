#pragma once
// The kernel's TCP socket tables of this network namespace (/proc/net/tcp and /proc/net/tcp6).
#include <string>
#include <vector>

namespace quorbit {

// One socket's row, its fields as the kernel prints them (addresses and state in hex).
struct TcpTableRow {
    std::string local;   // "0100007F:1B39"
    std::string remote;
    std::string state;   // "0A": listening, "06": TIME_WAIT
    long uid = -1;
    std::string inode;
};

// Every row of both tables; a table that cannot be read adds none.
std::vector<TcpTableRow> readTcpTables();

}  // namespace quorbit
