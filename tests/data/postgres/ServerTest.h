#pragma once
// GoogleTest fixture on the shared test server: outside CI a machine without
// PostgreSQL skips these tests; in CI it fails them.
#include <gtest/gtest.h>

#include "PgTestServer.h"

namespace pgtest {

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        try {
            server_ = &shared();
        } catch (const std::exception& e) {
            if (mustRun()) FAIL() << e.what();
            GTEST_SKIP() << e.what();
        }
        if (!server_->running()) server_->start();
    }
    Server& server() { return *server_; }

private:
    Server* server_ = nullptr;
};

}  // namespace pgtest
