/*
 * Tests of cut editing on the Workspace. Each edit is one undo step and is backed up as it
 * happens. Undo and redo try a focused text field first, then the settings history, then the cut
 * history. The settings history keeps the latest fifty changes. Edits are refused while a text
 * field keeps the focus or while the settings differ from the analyzed ones. Status text, the
 * reviewed pause and the paused named in each result follow every edit.
 */
#include "WorkspaceFixture.h"

using namespace talvian;
using namespace talvian::test;

TEST_F(WorkspaceTest, EveryEditIsOneUndoStepAndUndoRedoWalkTheStates) {
    open(sourceA);
    const auto original = workspace->document().project->cuts;
    // ids() lists the cut ids in project order, which starts with every cut removed.
    const auto id = ids()[1];
    workspace->toggleCut(id);
    const auto once = workspace->document().project->cuts;
    EXPECT_FALSE(once[1].remove);
    EXPECT_EQ(workspace->review().reviewID, id);
    EXPECT_EQ(workspace->job().status, "剪辑已调整，可撤销或继续试听。");
    // Toggling back restores the original list but is its own step, so two undos are needed to
    // reach it.
    workspace->toggleCut(id);
    EXPECT_EQ(workspace->document().project->cuts, original);

    workspace->undoInContext();
    EXPECT_EQ(workspace->document().project->cuts, once);
    EXPECT_EQ(workspace->job().status, "已撤销上一步剪辑。");
    workspace->undoInContext();
    EXPECT_EQ(workspace->document().project->cuts, original);
    EXPECT_FALSE(workspace->guards().canUndoCut);
    workspace->redoInContext();
    EXPECT_EQ(workspace->document().project->cuts, once);
    EXPECT_EQ(workspace->job().status, "已重做剪辑。");
    // Every state was backed up as it came.
    EXPECT_EQ(SessionBackup::project(backupURL)->cuts, once);
}

TEST_F(WorkspaceTest, SetAllCutsAndEqualListsRecordNothing) {
    open(sourceA);
    // Every cut is already removed, so the list is equal and no step is recorded.
    workspace->setAllCuts(true);  // all removed already
    EXPECT_FALSE(workspace->guards().canUndoCut);
    workspace->setAllCuts(false);
    for (const auto& region : workspace->document().project->cuts) EXPECT_FALSE(region.remove);
    EXPECT_TRUE(workspace->guards().canUndoCut);
}

TEST_F(WorkspaceTest, TheThreeUndoLayersAreTriedInOrder) {
    open(sourceA);
    // Settings changed before a cut edit cannot be undone after it.
    CutOptions options = workspace->detection().cutOptions;
    options.thresholdDB = -34;
    workspace->setCutOptions(options);
    // Back to the analyzed settings, so cut edits are allowed again; the toggle below then clears
    // the settings history.
    workspace->restoreAnalyzedOptions();
    workspace->toggleCut(ids()[0]);
    ASSERT_FALSE(workspace->guards().canUndoOptions);

    // With a text field editing, undo and redo go to the window's text, so the cut toggle stays in
    // place.
    window.editingText = true;
    workspace->undoInContext();
    workspace->redoInContext();
    EXPECT_EQ(window.textUndos, 1);
    EXPECT_EQ(window.textRedos, 1);
    EXPECT_FALSE(workspace->document().project->cuts[0].remove);
    window.editingText = false;

    options = workspace->detection().cutOptions;
    options.thresholdDB = -30;
    workspace->setCutOptions(options);
    workspace->undoInContext();
    EXPECT_EQ(workspace->job().status, "已撤销参数调整。");
    // -35 is the analyzed threshold restored above.
    EXPECT_EQ(workspace->detection().cutOptions.thresholdDB, -35);
    EXPECT_FALSE(workspace->document().project->cuts[0].remove);
    workspace->redoInContext();
    EXPECT_EQ(workspace->job().status, "已重做参数调整。");
    EXPECT_EQ(workspace->detection().cutOptions.thresholdDB, -30);
    workspace->undoInContext();
    // The first undo reverts -30 and the settings history is then empty, so the second undo
    // reaches the cut toggle.
    workspace->undoInContext();  // now the cut layer
    EXPECT_TRUE(workspace->document().project->cuts[0].remove);
}

TEST_F(WorkspaceTest, SettingsHistoryKeepsTheLatestFiftyAndRecordsOnlyChanges) {
    open(sourceA);
    // Thresholds -36 down to -86 are 51 changes from -35; only the latest 50 are kept, so undo
    // stops at -36.
    for (int i = 1; i <= 51; ++i) {
        CutOptions options = workspace->detection().cutOptions;
        options.thresholdDB = -35 - i;
        workspace->setCutOptions(options);
        workspace->setCutOptions(options);  // the same value records nothing
    }
    int undos = 0;
    while (workspace->guards().canUndoOptions) {
        workspace->undoInContext();
        ++undos;
    }
    EXPECT_EQ(undos, 50);
    EXPECT_EQ(workspace->detection().cutOptions.thresholdDB, -36);
    workspace->redoInContext();
    CutOptions options = workspace->detection().cutOptions;
    options.padding = 0.2;
    // A new change after a redo drops the redo side.
    workspace->setCutOptions(options);
    EXPECT_FALSE(workspace->guards().canRedoOptions);
}

TEST_F(WorkspaceTest, NoEditWhileAnalysisIsNeededOrATextFieldKeepsTheFocus) {
    open(sourceA);
    const auto before = workspace->document().project->cuts;
    window.keepsFocus = true;
    workspace->toggleCut(ids()[0]);
    EXPECT_EQ(workspace->document().project->cuts, before);
    window.keepsFocus = false;

    CutOptions options = workspace->detection().cutOptions;
    options.thresholdDB = -30;
    // -30 differs from the analyzed settings, so analysis is needed: the toggle, setAllCuts and
    // adjustCut below are all refused.
    workspace->setCutOptions(options);
    workspace->toggleCut(ids()[0]);
    workspace->setAllCuts(false);
    EXPECT_FALSE(workspace->adjustCut(ids()[0], 1, 3));
    EXPECT_EQ(workspace->document().project->cuts, before);
}

TEST_F(WorkspaceTest, AdjustCutChecksTheRulesAndResortsByStart) {
    open(sourceA);
    const auto first = ids()[0];
    EXPECT_FALSE(workspace->adjustCut(first, 0, 0.08));    // exactly the minimum length
    EXPECT_FALSE(workspace->adjustCut(first, 9.5, 10.5));  // past the end
    EXPECT_FALSE(workspace->adjustCut(Uuid::random(), 1, 2));
    EXPECT_FALSE(workspace->guards().canUndoCut);
    // Moving the first cut to 6–6.5 puts it second by start, and review follows it.
    EXPECT_TRUE(workspace->adjustCut(first, 6, 6.5));
    EXPECT_EQ(ids()[1], first);
    EXPECT_EQ(workspace->review().reviewID, first);
    EXPECT_EQ(workspace->document().project->cuts[1].start, 6);
}

TEST_F(WorkspaceTest, BatchDeleteAndKeepCountOnlyChangedRegions) {
    open(sourceA);
    const auto list = ids();
    // Only list[1] is kept, so toggling all three selected cuts changes just that one, and the
    // count says 1.
    workspace->toggleCut(list[1]);  // one kept among removed ones
    workspace->beginBatchSelection();
    for (const auto& id : list) workspace->toggleBatchCut(id, false);
    ASSERT_TRUE(workspace->guards().canDeleteBatch);
    workspace->toggleSelectedCuts();
    EXPECT_EQ(workspace->job().status, "已将所选中的 1 段设为删除，可一次撤销。");
    // Everything is already removed, so applying a delete changes nothing, returns false and keeps
    // the status.
    EXPECT_FALSE(workspace->applyBatch(true));
    EXPECT_EQ(workspace->job().status, "已将所选中的 1 段设为删除，可一次撤销。");
    workspace->toggleSelectedCuts();  // every one removed: keep them all
    EXPECT_EQ(workspace->job().status, "已将所选中的 3 段设为保留，可一次撤销。");
    // One undo restores the whole batch.
    workspace->undoCut();
    for (const auto& region : workspace->document().project->cuts) EXPECT_TRUE(region.remove);
}

TEST_F(WorkspaceTest, UndoWithNothingToUndoStillEndsNothingElse) {
    open(sourceA);
    // Nothing to undo: the status stays the message from open and no boundary drag starts.
    workspace->undoCut();
    EXPECT_FALSE(workspace->waveform().boundaryDrag);
    EXPECT_EQ(workspace->job().status, "找到 3 段停顿。先试听，再决定保留或删除。");
}

// An undo or a redo names the pause it changed when it changed that one alone, whichever pause
// is under review; a step of several pauses, or one that takes a range away, names none.
TEST_F(WorkspaceTest, AnUndoOrRedoNamesThePauseItChangedAlone) {
    open(sourceA);
    const auto list = ids();
    // Each step must add exactly one result; the step returns the pause that result names.
    const auto step = [&](bool undo) {
        const auto results = workspace->job().resultCount;
        undo ? workspace->undoCut() : workspace->redoCut();
        EXPECT_EQ(workspace->job().resultCount, results + 1);
        return workspace->job().resultPause;
    };
    workspace->toggleCut(list[0]);
    // Another pause is under review while the toggle of list[0] is undone.
    workspace->selectCutRow(list[1], false, false);
    ASSERT_EQ(workspace->review().reviewID, list[1]);
    EXPECT_EQ(step(true), list[0]) << "a decision undone while another pause is reviewed";
    EXPECT_EQ(step(false), list[0]);
    ASSERT_TRUE(workspace->adjustCut(list[2], 8, 8.5));
    EXPECT_EQ(step(true), list[2]) << "a boundary";

    // setAllCuts changes several pauses at once, so its undo and redo name no pause.
    workspace->setAllCuts(false);
    EXPECT_EQ(workspace->job().resultPause, std::nullopt) << "a result of its own";
    EXPECT_EQ(step(true), std::nullopt) << "several pauses";
    EXPECT_EQ(step(false), std::nullopt);

    // Undoing the added range removes it and names none; redo brings it back and names it.
    ASSERT_TRUE(workspace->addManualCut("2.5", "3.0"));
    const auto added = workspace->review().reviewID;
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(step(true), std::nullopt) << "the range taken away";
    EXPECT_EQ(step(false), added) << "the range brought back";
}
