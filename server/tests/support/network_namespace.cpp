#include "network_namespace.hpp"

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>
#include <sys/wait.h>

namespace quorbit::test {

namespace {

bool shell(const std::string& command) {
    int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

NetworkNamespace::NetworkNamespace(const std::string& name, const std::string& outerAddress,
                                   const std::string& innerAddress)
    : holder_(std::make_unique<ChildProcess>(std::vector<std::string>{"unshare", "--net", "sleep", "600"})) {
    auto pid = holder_->pid();
    // unshare has made the namespace once /proc shows a network namespace other than ours.
    bool ready = false;
    for (int i = 0; i < 100 && !ready; ++i) {
        ready = shell(fmt::format("[ \"$(readlink /proc/{}/ns/net)\" != \"$(readlink /proc/self/ns/net)\" ]", pid));
        if (!ready) std::this_thread::sleep_for(20ms);
    }
    if (!ready ||
        !shell(fmt::format("ip link add {0}0 type veth peer name {0}1 && ip link set {0}1 netns {1} && "
                           "ip addr add {2}/24 dev {0}0 && ip link set {0}0 up",
                           name, pid, outerAddress)) ||
        !run(fmt::format("ip link set lo up && ip addr add {1}/24 dev {0}1 && ip link set {0}1 up && "
                         "ip route add default via {2}",
                         name, innerAddress, outerAddress)))
        throw std::runtime_error("could not make the network namespace " + name);
}

std::vector<std::string> NetworkNamespace::launcher() const {
    return {"nsenter", fmt::format("--net=/proc/{}/ns/net", holder_->pid())};
}

bool NetworkNamespace::run(const std::string& command) const {
    return shell(fmt::format("nsenter --net=/proc/{}/ns/net sh -c '{}'", holder_->pid(), command));
}

}  // namespace quorbit::test
