// A test fixture with a folder of its own under /tmp, made before each test
// and removed with everything in it after.
#pragma once

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class InTempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        temp_ = std::make_unique<TempDir>();
        dir = temp_->Path();
    }
    void TearDown() override { temp_.reset(); }

    std::string dir;

private:
    std::unique_ptr<TempDir> temp_;
};
