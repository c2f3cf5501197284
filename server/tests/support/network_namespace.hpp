#pragma once
// A network namespace of its own below the test's, joined to it by one veth pair: the test's end
// has `outerAddress`, the namespace's end `innerAddress` (both /24) with the test's end as its
// default route. The test's namespace forwards nothing, so two such namespaces reach the test's
// addresses but never each other. Gone with the object (the pair goes with it).
#include <memory>
#include <string>
#include <vector>

#include "child_process.hpp"

namespace quorbit::test {

class NetworkNamespace {
public:
    // `name` names the pair's ends: <name>0 here, <name>1 inside.
    NetworkNamespace(const std::string& name, const std::string& outerAddress, const std::string& innerAddress);

    // Put in front of a command to run it inside.
    std::vector<std::string> launcher() const;
    // Runs a shell command inside; true when it succeeded.
    bool run(const std::string& command) const;

private:
    std::unique_ptr<ChildProcess> holder_;  // keeps the namespace alive
};

}  // namespace quorbit::test
