// A page in headless Chromium that a test follows as it changes: Chromium
// is driven over its DevTools pipe (commands on descriptor 3, answers on
// descriptor 4, each a JSON text ended by a NUL), the page opened in a tab
// of its own, and expressions evaluated in it whenever the test asks, in
// real time (no virtual time: a request that hangs hangs as it would for a
// reader).
#pragma once

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class ChromiumPage {
public:
    // Starts Chromium with a fresh profile in `profile` (its standard error
    // to `errors`) and opens url in a new tab.
    ChromiumPage(const std::string& url, const std::filesystem::path& profile, const std::filesystem::path& errors) {
        int commands[2], answers[2];
        if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        std::vector<std::string> args = {"chromium",
                                         "--headless",
                                         "--no-sandbox",
                                         "--disable-gpu",
                                         "--disable-quic",
                                         "--no-first-run",
                                         "--disable-background-networking",
                                         "--disable-component-update",
                                         "--disable-sync",
                                         "--disable-extensions",
                                         "--remote-debugging-pipe",
                                         "--user-data-dir=" + profile.string(),
                                         "about:blank"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, commands[0], 3);
        posix_spawn_file_actions_adddup2(&actions, answers[1], 4);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int rc = ::posix_spawnp(&pid_, "chromium", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(commands[0]);
        ::close(answers[1]);
        out_ = commands[1];
        in_ = answers[0];
        if (rc != 0) throw std::runtime_error("cannot start chromium");
        const nlohmann::json target = Call("Target.createTarget", {{"url", url}});
        const nlohmann::json attached =
            Call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}});
        session_ = attached["sessionId"].get<std::string>();
    }
    // Closes the browser (with its helper processes), or kills it when it
    // does not end within ten seconds.
    ~ChromiumPage() {
        try {
            if (pid_ > 0) Call("Browser.close", nlohmann::json::object());
        } catch (const std::exception&) {
            // Ended already, or deaf: killed below.
        }
        if (out_ >= 0) ::close(out_);
        if (in_ >= 0) ::close(in_);
        if (pid_ <= 0) return;
        int status = 0;
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    ChromiumPage(const ChromiumPage&) = delete;
    ChromiumPage& operator=(const ChromiumPage&) = delete;

    // The value of a JavaScript expression in the page (null when it throws,
    // or while the page is not there yet).
    nlohmann::json Evaluate(const std::string& expression) {
        const nlohmann::json r =
            Call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, session_);
        if (r.contains("exceptionDetails") || !r.contains("result")) return nullptr;
        return r["result"].value("value", nlohmann::json());
    }
    // Until the expression is true, or `seconds` have gone; whether it came.
    bool WaitFor(const std::string& expression, double seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (Evaluate(expression) == true) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

private:
    // Sends a command and returns its result, passing the events that come
    // before it; throws on an error or after a minute without an answer.
    nlohmann::json Call(const std::string& method, const nlohmann::json& params, const std::string& session = {}) {
        nlohmann::json m = {{"id", ++id_}, {"method", method}, {"params", params}};
        if (!session.empty()) m["sessionId"] = session;
        const std::string text = m.dump() + std::string(1, '\0');
        for (std::size_t at = 0; at < text.size();) {
            const ssize_t n = ::write(out_, text.data() + at, text.size() - at);
            if (n <= 0) throw std::runtime_error("chromium's pipe is closed");
            at += static_cast<std::size_t>(n);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            for (std::size_t end; (end = buffer_.find('\0')) != std::string::npos;) {
                const nlohmann::json answer = nlohmann::json::parse(buffer_.substr(0, end), nullptr, false);
                buffer_.erase(0, end + 1);
                if (answer.is_discarded() || answer.value("id", -1) != id_) continue;
                if (answer.contains("error")) throw std::runtime_error(method + ": " + answer["error"].dump());
                return answer["result"];
            }
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error(method + ": no answer");
            pollfd p{in_, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            char chunk[65536];
            const ssize_t n = ::read(in_, chunk, sizeof chunk);
            if (n <= 0) throw std::runtime_error("chromium ended");
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int out_ = -1, in_ = -1;
    int id_ = 0;
    std::string session_;
    std::string buffer_;
};
