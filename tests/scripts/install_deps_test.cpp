// scripts/install-deps against stand-ins for apt-get, dpkg-query and sudo:
// another package manager's lock is waited for, not a failure.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "runprogram.h"
#include "tempfile.h"

namespace {

const std::string script = std::string(NOTAFLUX_SOURCE_DIR) + "/scripts/install-deps";

void writescript(const TempDir& dir, const std::string& name, const std::string& body) {
  std::string path = dir.path("bin/" + name);
  writefilebytes(path, Bytes(body.begin(), body.end()));
  ASSERT_EQ(chmod(path.c_str(), 0755), 0);
}

// Every package is missing; apt-get logs its arguments, and its update
// finds the lists' lock held the first `busy` times, as apt-get does when
// another apt is at work.
Outcome installwithlockheld(const TempDir& dir, int busy, const std::string& timeout) {
  mkdir(dir.path("bin").c_str(), 0755);
  writescript(dir, "dpkg-query", "#!/bin/sh\nexit 1\n");
  writescript(dir, "sudo", "#!/bin/sh\nexec \"$@\"\n");
  writescript(dir, "apt-get",
              "#!/bin/sh\n"
              "echo \"$*\" >> \"$APT_LOG\"\n"
              "case \"$*\" in *update*)\n"
              "  n=$(grep -c update \"$APT_LOG\")\n"
              "  if [ \"$n\" -le " + std::to_string(busy) + " ]; then\n"
              "    echo 'E: Could not get lock /var/lib/apt/lists/lock. It is held by process 1 (apt-get)' >&2\n"
              "    exit 100\n"
              "  fi;;\n"
              "esac\n"
              "exit 0\n");
  std::string command = "PATH=\"$1/bin:$PATH\" APT_LOG=\"$1/apt.log\" INSTALL_DEPS_LOCK_TIMEOUT=" + timeout +
                        " exec bash \"$2\"";
  return runprogram("/bin/sh", {"-c", command, "sh", dir.dir(), script}, dir.dir());
}

TEST(InstallDeps, WaitsForAnotherPackageManagersLock) {
  TempDir dir;
  Outcome run = installwithlockheld(dir, 2, "600");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "install-deps: waiting for another package manager to finish\n");
  EXPECT_EQ(readfiletext(dir.path("apt.log")),
            "update -qq\nupdate -qq\nupdate -qq\n"
            "-o DPkg::Lock::Timeout=600 install -y -qq cmake g++ make\n");
}

TEST(InstallDeps, GivesUpWhenTheLockIsHeldPastTheTimeout) {
  TempDir dir;
  Outcome run = installwithlockheld(dir, 1000, "1");
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("E: Could not get lock /var/lib/apt/lists/lock"), std::string::npos) << run.err;
  EXPECT_EQ(readfiletext(dir.path("apt.log")), "update -qq\nupdate -qq\n");
}

}  // namespace
