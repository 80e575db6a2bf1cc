// kelda-opinion as a user runs it: one line per file in argument order, errors in their place,
// the exit status, and a model that cannot be loaded.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct CommandRun
{
    std::string out;
    int status = -1;
};

CommandRun RunCommand(const std::string& program, const std::vector<std::string>& arguments)
{
    std::string command = program;
    for (const std::string& argument : arguments)
        command += " '" + argument + "'";
    command += " 2>&1";
    CommandRun run;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, got);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

const std::string Samples = KELDA_SOURCE_DIR "/samples/";
const std::string Pictures = KELDA_SOURCE_DIR "/opinion/tests/data/pictures/";

// Many files, so that several threads judge at once and finish out of order; the lines still
// come in argument order, an unreadable file's error line in its place, and the status says so.
TEST(KeldaOpinion, PrintsOneLinePerFileInArgumentOrder)
{
    std::vector<std::string> files;
    for (const char* name : { "astronaut", "coffee", "rocket", "text", "chelsea", "camera" }) {
        files.push_back(Pictures + name + ".jpg");
        files.push_back(Pictures + name + "-small.jpg");
    }
    files.insert(files.begin() + 5, "/nonexistent/picture.jpg");
    files.push_back(Samples + "skin_ellipse.jpg");
    const CommandRun run = RunCommand(KELDA_OPINION_PATH, files);
    EXPECT_EQ(run.status, 1) << run.out;
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(run.out.substr(start, end - start));
    ASSERT_EQ(lines.size(), files.size()) << run.out;
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(lines[i].rfind(files[i] + "\t", 0), 0u) << i << ": " << lines[i];
    EXPECT_EQ(lines[5], "/nonexistent/picture.jpg\terror\tcannot be opened for reading");
    EXPECT_EQ(lines.back(), Samples + "skin_ellipse.jpg\tNeutral\t0.016466\t0.000679\t0.982847\t0.000007\t0.000001");
}

TEST(KeldaOpinion, ExitsWithZeroWhenEveryFileIsJudged)
{
    const CommandRun run = RunCommand(KELDA_OPINION_PATH, { Samples + "gradient.jpg", Samples + "rings.gif" });
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("\terror\t"), std::string::npos) << run.out;
}

// Without its model beside it, the command says so once and judges nothing.
TEST(KeldaOpinion, MissingModelIsNamedOnce)
{
    const fs::path folder = fs::temp_directory_path() / ("kelda-opinion-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path copy = folder / "kelda-opinion";
    fs::copy_file(KELDA_OPINION_PATH, copy);
    const CommandRun run = RunCommand(copy.string(), { Samples + "gradient.jpg", Samples + "rings.gif" });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "kelda-opinion: the model file " + (folder / "secondopinion.onnx").string() + " is missing\n");
    fs::remove_all(folder);
}

} // namespace
