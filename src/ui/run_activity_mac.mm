// App Nap: a user-initiated activity while a run goes (run_activity.h).
// Written for both manual reference counting and ARC: the token is held
// through CFBridgingRetain and let go with CFBridgingRelease.
#include "run_activity.h"

#import <Foundation/Foundation.h>

RunActivity::RunActivity()
{
    @autoreleasepool {
        id<NSObject> activity = [[NSProcessInfo processInfo]
            beginActivityWithOptions:NSActivityUserInitiated
                              reason:@"Converting books into PDF files"];
        token_ = const_cast<void *>(CFBridgingRetain(activity));
    }
}

RunActivity::~RunActivity()
{
    if (!token_)
        return;
    @autoreleasepool {
        id<NSObject> activity = CFBridgingRelease(token_);
        [[NSProcessInfo processInfo] endActivity:activity];
    }
}
