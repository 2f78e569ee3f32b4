#pragma once
// What every widget test suite sets up: a scratch folder and the fake
// services, made afresh for each test function and gone after it.

#include "FakeServices.h"
#include "TestSupport.h"

#include <QObject>

#include <memory>

namespace kelvandor::testing {

class TWidgetTest : public QObject {
protected:
    // For a suite's init() and cleanup() slots; cleanup() frees its own
    // windows first, then calls EndTest().
    void StartTest()
    {
        Dir = std::make_unique<TempDir>();
        Fake = std::make_unique<TFakeServices>();
    }
    void EndTest()
    {
        Fake.reset();
        Dir.reset();
    }

    std::unique_ptr<TempDir> Dir;
    std::unique_ptr<TFakeServices> Fake;
};

} // namespace kelvandor::testing
