#pragma once

// For tests of where programs keep their files: a throw-away root with a program
// folder and a home, the user-folder variables pointed into it for the test's
// length, and a way to run code as a user who may not write a read-only folder.

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

class UserFilesSandbox
{
public:
    UserFilesSandbox()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "userfiles-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return;
        m_root = pattern;
        // Open to the account RunAsOtherUser drops to.
        ::chmod(m_root.c_str(), 0755);
        std::filesystem::create_directories(m_root / "program");
        std::filesystem::create_directories(m_root / "home");
        for (const char* name : kVariables) {
            if (const char* value = std::getenv(name))
                m_saved[name] = value;
            ::unsetenv(name);
        }
        ::setenv("HOME", (m_root / "home").c_str(), 1);
        // The machine-wide autostart folder of the test: writable until a test says otherwise.
        ::setenv("XDG_CONFIG_DIRS", (m_root / "xdg").c_str(), 1);
    }

    ~UserFilesSandbox()
    {
        for (const char* name : kVariables) {
            const auto saved = m_saved.find(name);
            if (saved != m_saved.end())
                ::setenv(name, saved->second.c_str(), 1);
            else
                ::unsetenv(name);
        }
        if (m_root.empty())
            return;
        std::error_code ignored;
        // Read-only folders made by a test must not keep their content from going.
        for (auto it = std::filesystem::recursive_directory_iterator(m_root, ignored);
             it != std::filesystem::recursive_directory_iterator();
             it.increment(ignored)) {
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                std::filesystem::permissions(
                    it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
        }
        std::filesystem::remove_all(m_root, ignored);
    }

    UserFilesSandbox(const UserFilesSandbox&) = delete;
    UserFilesSandbox& operator=(const UserFilesSandbox&) = delete;

    bool Valid() const { return !m_root.empty(); }
    const std::filesystem::path& Root() const { return m_root; }
    /// The program folder, with a trailing "/".
    std::string Program() const { return (m_root / "program").string() + "/"; }
    std::filesystem::path Home() const { return m_root / "home"; }
    std::filesystem::path Config() const { return Home() / ".config" / "kelda"; }
    std::filesystem::path State() const { return Home() / ".local" / "state" / "kelda"; }

    /// Puts the marker of an installed program into the program folder.
    void MarkInstalled() const { WriteFile(m_root / "program" / "user-files", ""); }

    /// Makes the home unusable for new folders, whoever runs the test: it becomes a plain file.
    void BreakHome() const
    {
        std::error_code ignored;
        std::filesystem::remove_all(Home(), ignored);
        WriteFile(Home(), "not a folder");
    }

    static void WriteFile(const std::filesystem::path& path, const std::string& content)
    {
        std::filesystem::create_directories(path.parent_path());
        if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
            std::fwrite(content.data(), 1, content.size(), file);
            std::fclose(file);
        }
    }

    static std::string ReadFile(const std::filesystem::path& path)
    {
        std::string content;
        if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
            char buffer[4096];
            std::size_t got = 0;
            while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
                content.append(buffer, got);
            std::fclose(file);
        }
        return content;
    }

    /// Mode bits of @p path, or -1 when it is missing.
    static int Mode(const std::filesystem::path& path)
    {
        struct stat info = {};
        return ::lstat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
    }

private:
    static constexpr const char* kVariables[]
        = { "HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_DIRS" };
    std::filesystem::path m_root;
    std::map<std::string, std::string> m_saved;
};

/// In a child process: becomes the nobody account when running as root. @return false when that failed.
inline bool BecomeUserThePermissionsBind()
{
    constexpr uid_t kNobody = 65534;
    return ::geteuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0);
}

/**
 * Runs @p body in a child process as a user for whom a folder of mode 0555
 * owned by the test's user is read-only: the test's own user, or, when the
 * test runs as root (which such a folder does not stop), the nobody account.
 * @return the child's exit code (the body's result), or nothing when it failed.
 */
inline std::optional<int> RunAsOtherUser(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (!BecomeUserThePermissionsBind())
            ::_exit(250);
        ::_exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return std::nullopt;
    return WEXITSTATUS(status);
}

/**
 * As RunAsOtherUser, for a body that describes what it saw: its text comes back.
 * @return the text, or nothing when the child failed.
 */
inline std::optional<std::string> RunAsOtherUserForText(const std::function<std::string()>& body)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        if (!BecomeUserThePermissionsBind())
            ::_exit(250);
        const std::string text = body();
        size_t written = 0;
        while (written < text.size()) {
            const ssize_t got = ::write(channel[1], text.data() + written, text.size() - written);
            if (got <= 0)
                ::_exit(251);
            written += static_cast<size_t>(got);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; child > 0 && (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(got));
    ::close(channel[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return text;
}
