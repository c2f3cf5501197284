#pragma once
// A transaction around `work` for either database: `exec` runs one statement; `begin` is how this
// database starts one. Committed when the work succeeds, rolled back otherwise.
#include <string_view>

#include "core/error.hpp"

namespace quorbit::server {

template <class Exec, class Work>
auto inTransaction(Exec exec, std::string_view begin, Work work) -> decltype(work()) {
    if (auto begun = exec(begin); !begun) return std::unexpected(begun.error());
    auto result = work();
    if (!result) {
        (void)exec("ROLLBACK");
        return result;
    }
    if (auto committed = exec("COMMIT"); !committed) {
        (void)exec("ROLLBACK");
        return std::unexpected(committed.error());
    }
    return result;
}

}  // namespace quorbit::server
