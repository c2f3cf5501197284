#include "platform/linux/tcp_table.hpp"

#include <fstream>
#include <sstream>

namespace quorbit {

std::vector<TcpTableRow> readTcpTables() {
    std::vector<TcpTableRow> rows;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // header
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            TcpTableRow row;
            std::string slot, queues, timer, retransmits, timeout;
            fields >> slot >> row.local >> row.remote >> row.state >> queues >> timer >> retransmits >> row.uid >>
                timeout >> row.inode;
            if (fields) rows.push_back(std::move(row));
        }
    }
    return rows;
}

}  // namespace quorbit
