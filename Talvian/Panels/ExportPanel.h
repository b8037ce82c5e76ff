#pragma once
// The export panel: what the export will write (length after the cut, picture size and
// codecs, sound format, notes), the output folder, the hand-off offers, and the export itself.
// Every value is the controller's (the panel only words the source's codecs) and every action
// one of its operations. Main thread.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace talvian {

class FilledShape;
class Workspace;

class ExportPanel : public QWidget {
    Q_OBJECT

  public:
    // The panel's outer width, its padding included.
    static constexpr int kWidth = 470;

    ExportPanel(Workspace& workspace, std::function<void()> requestClose, QWidget* parent = nullptr);
    ~ExportPanel() override;

    // The output folder as shown: the home folder folds to "~", a folder inside it to
    // "~/…"; anything else (also "/home/xy" with home "/home/x") stays whole.
    static std::string displayPath(const std::string& path, const std::string& home);

    // What the panel is shown from.
    struct Facts {
        bool hasProject = false;
        bool hasVideo = false;
        std::int64_t width = 0;
        std::int64_t height = 0;
        double keptDuration = 0;  // what the cut file will last (Workspace::exportKeptDuration)
        std::optional<std::string> videoCodecs;
        std::optional<std::string> audioSpecLabel;
        std::optional<std::string> audioInfoIssue;
        std::optional<std::string> exportRefusal;   // why the export would be refused
        std::optional<std::string> handoffRefusal;  // the hand-off cannot take the channels
        std::optional<std::string> audioTrackNote;
        bool copiesOriginal = false;
        bool hasOutput = false;  // a delivered result of the open recording
        std::optional<std::int64_t> exportedAudioChannels;
        bool outputIsHandoff = false;
        bool channelStemsFolderSet = false;
        bool audioHandoffInfoPresented = false;
        bool cutBusy = false;
        bool needsAnalysis = false;
    };
    enum class SoundLine { format, issue, reading };
    // What the panel shows for those facts.
    struct State {
        bool formatChoice = false;  // the M4A / WAV segments instead of the fixed MP4 box
        std::string keptDuration;   // the "剪后时长" value
        std::optional<std::string> videoRow;
        SoundLine soundLine = SoundLine::reading;
        std::string soundText;  // the audio format label, the read issue, or the reading sentence
        std::optional<std::string> trackNote;
        // Shown in place of a working export button, and read first as the panel opens: a
        // disabled 导出 takes no focus that could say it.
        std::optional<std::string> exportRefusal;
        // Shown in place of the hand-off's caption, its link disabled: a way out that would refuse
        // the same recording is not offered.
        std::optional<std::string> handoffRefusal;
        bool copyNote = false;
        bool offersStems = false;
        bool showsStems = false;
        bool audioHandoff = false;
        bool exportEnabled = false;
        bool operator==(const State&) const = default;
    };
    static State state(const Facts& facts);
    Facts facts() const;

    // The codecs the video row names: the controller's codec facts in words; none before
    // they are read.
    std::optional<std::string> videoCodecs() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    // The constructor's steps, top to bottom: each adds its part to the panel's `stack`.
    void buildTitle(QVBoxLayout* stack);
    void buildFormatChoice(QVBoxLayout* stack);
    void buildSummary(QVBoxLayout* stack);
    void buildFolder(QVBoxLayout* stack);
    void buildHandoffOffers(QVBoxLayout* stack);
    // The buttons below the scrolling `body`, and Escape.
    void buildButtons(QWidget* body);

    void close();
    // The answer to 导出到其他剪辑软件… for a sound alone: its note and 导出 WAV, in view, the
    // keyboard on the button.
    void presentAudioHandoff();
    void load();
    void disappear();
    void refresh();
    void fitCard();

    Workspace& workspace_;
    std::function<void()> requestClose_;
    bool started_ = false;

    FilledShape* mp4Box_ = nullptr;
    FilledShape* formatBox_ = nullptr;
    QAbstractButton* m4a_ = nullptr;
    QAbstractButton* wav_ = nullptr;
    QLabel* keptDuration_ = nullptr;
    QWidget* videoRow_ = nullptr;
    QLabel* videoValue_ = nullptr;
    QWidget* formatRow_ = nullptr;
    QLabel* formatValue_ = nullptr;
    QWidget* issueBox_ = nullptr;
    QLabel* issueText_ = nullptr;
    QLabel* reading_ = nullptr;
    QAbstractButton* handoff_ = nullptr;
    QLabel* handoffCaption_ = nullptr;
    QLabel* trackNote_ = nullptr;
    QLabel* exportRefusal_ = nullptr;
    QLabel* copyNote_ = nullptr;
    QLabel* folder_ = nullptr;
    QAbstractButton* stems_ = nullptr;
    QAbstractButton* showStems_ = nullptr;
    QWidget* audioHandoff_ = nullptr;
    QLabel* audioHandoffNote_ = nullptr;
    QAbstractButton* exportWAV_ = nullptr;
    QAbstractButton* export_ = nullptr;
};

}  // namespace talvian
