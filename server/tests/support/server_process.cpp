#include "server_process.hpp"

#include <filesystem>

#include <boost/json.hpp>
#include <sys/wait.h>

namespace quorbit::test {

namespace json = boost::json;

ServerProcess::ServerProcess(const std::string& dir, std::vector<std::string> flags) : dir_(dir) {
    if (!std::filesystem::exists(dir + "/server.conf")) {
        auto [status, output] = runOnce({"--init", dir, "--listen", "127.0.0.1:0", "--argon2_ops", "1",
                                         "--argon2_mem_kib", "8192"});
        if (status != 0) throw std::runtime_error("quorbit-server --init failed:\n" + output);
    }
    // AgentProcess runs its launcher in front of the agent; the shell execs the server in its place.
    std::string command = "exec \"$0\" --config \"$1\"";
    for (size_t i = 0; i < flags.size(); ++i) command += " \"${" + std::to_string(i + 2) + "}\"";
    std::vector<std::string> launcher{"/bin/sh", "-c", command, QUORBIT_SERVER_BINARY, dir + "/server.conf"};
    launcher.insert(launcher.end(), flags.begin(), flags.end());
    process_ = std::make_unique<AgentProcess>(std::map<std::string, std::string>{}, std::vector<std::string>{}, launcher);
    auto line = process_->waitForLine("quorbit-server listening on https://", 15s);
    if (!line) throw std::runtime_error("quorbit-server did not start:\n" + log());
    port_ = static_cast<unsigned short>(std::stoi(line->substr(line->rfind(':') + 1)));
}

HttpsAnswer ServerProcess::request(const std::string& method, const std::string& target, const std::string& body,
                                   const std::map<std::string, std::string>& headers) const {
    return httpsRequest(port_, cert(), method, target, body, headers);
}

std::unique_ptr<WssClient> ServerProcess::socket(const std::string& target) const {
    return std::make_unique<WssClient>(port_, cert(), target);
}

std::pair<int, std::string> ServerProcess::runOnce(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", QUORBIT_SERVER_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess child(argv);
    std::string output;
    while (auto line = child.readLine(30s)) output += *line + "\n";
    auto status = child.waitForExit(10s);
    return {status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1, output};
}

std::string signUp(const ServerProcess& server, const std::string& email, const std::string& password) {
    auto body = json::serialize(json::object{{"email", email}, {"password", password}});
    auto answer = server.request("POST", "/auth/v1/signup", body);
    if (answer.status == 422) answer = server.request("POST", "/auth/v1/token?grant_type=password", body);
    if (answer.status != 200) throw std::runtime_error("sign-up failed: " + answer.body);
    return answer.body;
}

std::string field(const std::string& text, const std::string& key) {
    boost::system::error_code ec;
    auto value = json::parse(text, ec);
    if (ec || !value.is_object()) return {};
    const auto* found = value.as_object().if_contains(key);
    return found && found->is_string() ? std::string(found->get_string()) : std::string();
}

}  // namespace quorbit::test
