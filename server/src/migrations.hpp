#pragma once
// Every schema change, in order, in SQL that SQLite and PostgreSQL both accept. A database records
// the versions it has applied; a store applies the rest in one transaction each.
#include <span>
#include <string_view>

namespace quorbit::server {

struct Migration {
    int version;
    std::string_view description;
    std::span<const std::string_view> statements;
};

std::span<const Migration> migrations();

}  // namespace quorbit::server
