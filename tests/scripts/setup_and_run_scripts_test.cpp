// scripts/setup and scripts/run in a copy of the checkout, with a stand-in
// for npm on PATH (it records its arguments and fills node_modules) and, for
// scripts/run, stand-ins for scripts/setup and scripts/build that record that
// they ran: npm ci only when node_modules was not installed from the present
// lock file, and a taken port named before anything slow starts.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace wren::quarry::test_support {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeScript(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << "#!/usr/bin/env bash\n" << text;
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

void copyFromCheckout(const std::string& relative, const fs::path& to) {
  fs::create_directories((to / relative).parent_path());
  fs::copy_file(fs::path(QUARRY_SOURCE_DIR) / relative, to / relative);
  fs::permissions(to / relative, fs::perms::owner_all, fs::perm_options::add);
}

int lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

class ScriptsTest : public testing::Test {
 protected:
  fs::path checkout() const { return folder_.path() / "checkout"; }
  fs::path log() const { return folder_.path() / "calls.txt"; }

  // Runs `script` of the copy and returns its exit code.
  int run(const std::string& script, std::map<std::string, std::string> environment = {}) {
    ChildProcess::Options options;
    options.command = {(checkout() / script).string()};
    options.workingFolder = folder_.path();
    environment["PATH"] = (folder_.path() / "bin").string() + ":" + std::getenv("PATH");
    environment["HOME"] = folder_.path().string();
    options.environment = environment;
    options.outputFile = folder_.path() / "output.txt";
    ChildProcess child(options);
    const auto code = child.waitForExit(60s);
    output_ = child.output();
    return code.value_or(-1);
  }

  TempFolder folder_{"quarry-scripts"};
  std::string output_;
};

TEST_F(ScriptsTest, SetupRunsNpmCiOnlyWhenNodeModulesWasNotInstalledFromTheLockFile) {
  for (const char* file : {"scripts/setup", "package.json", "package-lock.json"}) copyFromCheckout(file, checkout());
  // Like npm ci: node_modules made anew.
  writeScript(folder_.path() / "bin/npm",
              "echo \"npm $*\" >> " + log().string() + "\nrm -rf node_modules && mkdir node_modules\n");
  const auto npmCalls = [this] { return fs::exists(log()) ? lines(readFile(log())) : 0; };

  struct Step {
    const char* what;
    std::function<void()> change;
    int npmCallsAfter;
  };
  const Step steps[] = {
      {"no node_modules", [] {}, 1},
      {"nothing changed", [] {}, 1},
      {"a changed lock file", [this] { std::ofstream(checkout() / "package-lock.json", std::ios::app) << "\n"; }, 2},
      {"a changed package.json", [this] { std::ofstream(checkout() / "package.json", std::ios::app) << "\n"; }, 3},
      {"node_modules removed", [this] { fs::remove_all(checkout() / "node_modules"); }, 4},
      {"nothing changed again", [] {}, 4},
  };
  for (const Step& step : steps) {
    step.change();
    ASSERT_EQ(run("scripts/setup"), 0) << step.what << "\n" << output_;
    EXPECT_EQ(npmCalls(), step.npmCallsAfter) << step.what << "\n" << readFile(log());
  }
  EXPECT_NE(readFile(log()).find("npm ci "), std::string::npos) << readFile(log());
}

TEST_F(ScriptsTest, RunNamesATakenPortBeforeSettingUpOrBuilding) {
  copyFromCheckout("scripts/run", checkout());
  writeScript(checkout() / "scripts/setup", "echo setup >> " + log().string() + "\n");
  writeScript(checkout() / "scripts/build", "echo build >> " + log().string() + "\n");
  writeScript(checkout() / "scripts/start-sample", "echo start-sample >> " + log().string() + "\n");

  // The sample service's port, taken. Port 8080 may be taken too (another
  // test's program): either way the run ends naming a port.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = std::to_string(ntohs(address.sin_port));

  const int code = run("scripts/run", {{"QUARRY_SAMPLE_PORT", port}});
  close(fd);
  EXPECT_EQ(code, 1) << output_;
  EXPECT_NE(output_.find("is already taken"), std::string::npos) << output_;
  EXPECT_FALSE(fs::exists(log())) << readFile(log());
}

}  // namespace
}  // namespace wren::quarry::test_support
