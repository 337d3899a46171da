// Linked into every test program (not into the support library, whose
// objects only come in when a test uses them): what the programs' main
// functions do first, done before a test's main runs.
#include "common/regexp_jit.h"

namespace {

[[maybe_unused]] const bool g_started = [] {
    keep_regexp_jit_off();
    return true;
}();

}  // namespace
