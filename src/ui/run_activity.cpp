#include "run_activity.h"

// Every system but macOS, where the activity is run_activity_mac.mm (the
// build picks one of the two): nothing to hold.

RunActivity::RunActivity() = default;

RunActivity::~RunActivity() = default;
