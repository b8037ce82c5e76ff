#pragma once
// A player without an item: the preview before any source is loaded, and the stand-in for a
// player that could not be made at all (its item failed). It never plays; a seek reports that
// it did not finish; it keeps the speed, volume and mute it is given. Main thread only.

#include "Player/Player.h"

namespace talvian {

class EmptyPlayer : public Player {
    Q_OBJECT

  public:
    // failed: the stand-in of an item that could not be loaded (status failed, has an item).
    explicit EmptyPlayer(bool failed = false);

    bool hasItem() const override { return failed_; }
    PlayerItemStatus status() const override {
        return failed_ ? PlayerItemStatus::failed : PlayerItemStatus::unknown;
    }
    std::optional<double> duration() const override { return std::nullopt; }
    void play() override {}
    void pause() override {}
    double currentTime() const override { return 0; }
    void seek(double seconds, SeekCompletion completion = {}) override;

  protected:
    bool resumeAt(float) override { return false; }
    bool drawFrame(QImage&) const override { return false; }

  private:
    bool failed_;
};

}  // namespace talvian
