#pragma once
// The process-wide registry of terminal sessions; sessions outlive the connections that use them.
namespace quorbit {

class PTYManager {};

}  // namespace quorbit
