// A script VM whose log lines are kept for the test to read.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dvh_script_vm.h"

namespace dvh::script::testing {

struct LoggedVm {
  std::vector<std::string> lines;
  dvh_script_vm *vm = nullptr;

  explicit LoggedVm(dvh_script_vm_config_t config = {}) {
    // The lambda captures nothing, so it finds its LoggedVm through the user number set below.
    // That number is this object's address, which is why copying is deleted.
    config.log = [](uint64_t user, const char *line) {
      reinterpret_cast<LoggedVm *>(user)->lines.emplace_back(line);
    };
    config.log_user = reinterpret_cast<uint64_t>(this);
    // The log is set before the VM is made, so lines logged during creation are kept. A null VM
    // skips the level.
    vm = dvh_script_vm_create(&config);
    if (vm) dvh_script_vm_set_level(vm, "test level");
  }
  ~LoggedVm() { dvh_script_vm_destroy(vm); }
  LoggedVm(const LoggedVm &) = delete;
  LoggedVm &operator=(const LoggedVm &) = delete;

  int Load(const std::string &text, const char *name = "main.nut") {
    return dvh_script_vm_load(vm, name, text.data(), text.size());
  }
  std::string Joined() const {
    std::string all;
    for (const std::string &line : lines) all += line + "\n";
    return all;
  }
};

}  // namespace dvh::script::testing
