#pragma once
// What the bindings hand JavaScript when the core fails: nothing thrown by
// the core crosses into JavaScript; a call answers { error: message }
// instead, which the worker turns into the page's rejected call.

#include "archive/Errors.h"

#include <emscripten/val.h>

#include <exception>
#include <string>

namespace kelvandor::web {

// Runs answer, or hands back the core's message of its failure, its
// details (what was read and where) on lines after it.
template <class Answer>
emscripten::val AnswerOrError(Answer&& answer)
{
    try {
        return answer();
    } catch (const std::exception& e) {
        emscripten::val failed = emscripten::val::object();
        failed.set("error", MessageWithDetails(e));
        return failed;
    }
}

} // namespace kelvandor::web
