#include "Player/EmptyPlayer.h"

namespace talvian {

EmptyPlayer::EmptyPlayer(bool failed) : failed_(failed) {
    if (failed_) scheduleReports();
}

void EmptyPlayer::seek(double, SeekCompletion completion) {
    post([completion] {
        if (completion) completion(false);
    });
}

}  // namespace talvian
