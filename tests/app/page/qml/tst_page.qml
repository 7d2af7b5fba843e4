// The player page with the real play list and coordinator over a recording engine: start-up
// file, drops, stale ends, reopening after stop or end, Space, tools and the toast.
import QtQuick 2.14
import QtQuick.Window 2.14
import QtTest 1.14

Item {
    id: root
    width: 1280
    height: 760

    Component {
        id: pageComponent
        Loader {
            anchors.fill: parent
        }
    }

    SignalSpy { id: toastSpy; signalName: "shown" }
    // Turns while the GUI thread does.
    Timer { id: ticker; interval: 10; repeat: true; running: true; property int ticks: 0; onTriggered: ++ticks }
    SignalSpy { id: toolSpy; signalName: "toolRequested" }

    TestCase {
        name: "MediaPlayerPage"
        when: windowShown

        property string urlA: ""
        property string urlB: ""
        property string urlC: ""
        property string urlText: ""
        property string urlSong: ""

        function initTestCase() {
            urlA = testServices.fileUrl(testServices.writeMediaFile("a.mp4"))
            urlB = testServices.fileUrl(testServices.writeMediaFile("b.mkv"))
            urlC = testServices.fileUrl(testServices.writeMediaFile("c.mp3"))
            urlText = testServices.fileUrl(testServices.writeMediaFile("notes.txt"))
            urlSong = testServices.fileUrl(testServices.writeMediaFile("song.ogg"))
        }

        function init() {
            testServices.previews = {}
            playlistStore.clear()
            playlistStore.playbackMode = 1
            testServices.clearCalls()
        }

        function createPage(properties) {
            var loader = createTemporaryObject(pageComponent, root)
            // Properties are set before completion, as the main window hands them over on load.
            loader.setSource("qrc:/qml/app/media_player/MediaPlayerPage.qml", properties ? properties : {})
            tryCompare(loader, "status", Loader.Ready, 5000 * tvxTestTimeScale)
            var page = loader.item
            // The start's registration as default player answers later, through the toast.
            tryCompare(testServices, "answersPending", 0, 5000 * tvxTestTimeScale)
            toastSpy.clear()
            toastSpy.target = page.statusToast
            toolSpy.clear()
            toolSpy.target = page
            settled(page)
            return page
        }

        // The list judges opened files off the GUI thread: an opening is whole once it has answered.
        function settled(page) {
            tryVerify(function () {
                return !(page.filesBeingJudged > 0) && !(page.playlistPanel && page.playlistPanel.filesBeingJudged > 0)
            }, 5000 * tvxTestTimeScale)
        }

        function open(page, urls) {
            page.openExternalFilesAndPlay(urls)
            settled(page)
        }

        function engineOf(page) {
            return page.playerView.videoPlayer.engine
        }

        function test_startupFileWinsOverRestoredList() {
            playlistStore.addFiles([urlA, urlB], false)
            playlistStore.currentIndex = 1
            var page = createPage({ startupMediaFileUrl: urlC })
            verify(page.startupMediaApplied)
            compare(String(playlistStore.currentFileUrl), urlC)
            tryCompare(page, "playerHasMedia", true, 5000 * tvxTestTimeScale)
            var engine = engineOf(page)
            compare(engine.countCalls("playFile:"), 1)
            compare(engine.calls.filter(function (c) { return c.indexOf("playFile:") === 0 })[0], "playFile:" + urlC)
            compare(String(page.playerView.currentFileUrl), urlC)
        }

        function test_startWithoutFilePlaysNothing() {
            playlistStore.addFiles([urlA, urlB], false)
            var page = createPage()
            compare(playlistStore.currentIndex, -1)
            compare(playlistStore.count, 2)
            verify(!page.playerHasMedia)
            verify(page.placeholder.visible)
            compare(engineOf(page).countCalls("playFile:"), 0)
            compare(testServices.countCalls("setPlaybackActive:false"), 1)
        }

        // Every way a file arrives says which file was refused and why; the playable ones open.
        function test_refusedFilesAreNamed_data() {
            return [
                { tag: "drop: mixed gives one toast", via: "drop", files: ["a", "text", "b"], count: 2, current: "a",
                  toast: ["ui.text.open.refused", "notes.txt", "ui.text.open.reason.unsupported", 1] },
                { tag: "drop: only unsupported changes nothing", via: "drop", files: ["text"], count: 0, current: "",
                  toast: ["ui.text.open.refused", "notes.txt", "ui.text.open.reason.unsupported", 1] },
                { tag: "drop: supported only, no toast", via: "drop", files: ["b"], count: 1, current: "b", toast: [] },
                { tag: "drop: folder", via: "drop", files: ["folder"], count: 0, current: "",
                  toast: ["ui.text.open.refused", "album", "ui.text.open.reason.folder", 1] },
                { tag: "drop: subtitle and folder", via: "drop", files: ["subtitle", "folder", "a"], count: 1,
                  current: "a", toast: ["ui.text.open.refused_many", "subs.srt", "ui.text.open.reason.subtitle", 2] },
                { tag: "drop: claimed type, not playable", via: "drop", files: ["opus"], count: 0, current: "",
                  toast: ["ui.text.open.refused", "tone.opus", "ui.text.open.reason.unsupported", 1] },
                { tag: "hand-off: claimed type opens", via: "handoff", files: ["opus"], count: 1, current: "opus",
                  toast: [] },
                { tag: "hand-off: no claimed type", via: "handoff", files: ["aiff"], count: 0, current: "",
                  toast: ["ui.text.open.refused", "tone.aiff", "ui.text.open.reason.unsupported", 1] },
                { tag: "start-up: claimed type opens", via: "startup", files: ["opus"], count: 1, current: "opus",
                  toast: [] },
                { tag: "panel drop: claimed type, not playable", via: "panel", files: ["opus"], count: 0,
                  current: "", toast: ["ui.text.open.refused", "tone.opus", "ui.text.open.reason.unsupported", 1] },
                { tag: "hand-off: unsupported", via: "handoff", files: ["text"], count: 0, current: "",
                  toast: ["ui.text.open.refused", "notes.txt", "ui.text.open.reason.unsupported", 1] },
                { tag: "hand-off: missing", via: "handoff", files: ["missing"], count: 0, current: "",
                  toast: ["ui.text.open.refused", "gone.mp4", "ui.text.open.reason.missing", 1] },
                { tag: "start-up: missing", via: "startup", files: ["missing"], count: 0, current: "",
                  toast: ["ui.text.open.refused", "gone.mp4", "ui.text.open.reason.missing", 1] },
                { tag: "start-up: subtitle", via: "startup", files: ["subtitle"], count: 0, current: "",
                  toast: ["ui.text.open.refused", "subs.srt", "ui.text.open.reason.subtitle", 1] },
                { tag: "panel drop: folder", via: "panel", files: ["folder"], count: 0, current: "",
                  toast: ["ui.text.open.refused", "album", "ui.text.open.reason.folder", 1] },
                { tag: "panel drop: subtitle and folder", via: "panel", files: ["subtitle", "folder", "a"], count: 1,
                  current: "a", toast: ["ui.text.open.refused_many", "subs.srt", "ui.text.open.reason.subtitle", 2] },
                { tag: "panel drop: supported only, no toast", via: "panel", files: ["b"], count: 1, current: "b",
                  toast: [] }
            ]
        }
        function test_refusedFilesAreNamed(data) {
            var folder = testServices.writeMediaFile("album/inside.mp4").replace(/\/inside\.mp4$/, "")
            var urls = { a: urlA, b: urlB, text: urlText, folder: testServices.fileUrl(folder),
                         subtitle: testServices.fileUrl(testServices.writeMediaFile("subs.srt")),
                         missing: testServices.fileUrl(folder.replace(/album$/, "gone.mp4")),
                         opus: testServices.fileUrl(testServices.writeMediaFile("tone.opus")),
                         aiff: testServices.fileUrl(testServices.writeMediaFile("tone.aiff")) }
            var list = data.files.map(function (f) { return urls[f] })
            var page = createPage(data.via === "startup" ? { startupMediaFileUrl: list[0] } : {})
            if (data.via === "drop")
                page.openDroppedFiles(list)
            else if (data.via === "handoff")
                page.openHandedOverFiles(list)
            else if (data.via === "panel") {
                page.setPlaylistCollapsed(false)
                page.playlistPanel.addCheckedFiles(list)
            }
            settled(page)
            var shown = data.via === "startup" ? [page.settingsStatusText]
                                               : toastSpy.signalArguments.map(function (a) { return a[0] })
            if (data.toast.length === 0 && data.via === "startup") {
                // The start may say other things (the default player); nothing names the file.
                var name = list[0].replace(/^.*\//, "")
                verify(shown.every(function (text) { return text.indexOf(name) < 0 }), String(shown))
            } else if (data.toast.length === 0) {
                compare(shown.length, 0)
            } else {
                compare(shown.length, 1)
                compare(shown[0], i18n.t(data.toast[0], { name: data.toast[1], reason: i18n.t(data.toast[2]),
                                                          count: data.toast[3] }))
            }
            compare(playlistStore.count, data.count)
            compare(String(playlistStore.currentFileUrl), data.current.length > 0 ? urls[data.current] : "")
            compare(page.playerHasMedia, data.current.length > 0)
        }

        // A dropped folder is refused with a way on: every control the reason names by its label is
        // one the play list's header has.
        function test_folderRefusalNamesARealControl() {
            var page = createPage()
            page.setPlaylistCollapsed(false)
            var labels = ["addFilesButton", "clearButton", "viewSwitchButton", "playbackModeButton"].map(
                        function (name) { return findChild(page.playlistPanel, name).toolTipText })
            var named = i18n.t("ui.text.open.reason.folder").match(/“[^”]*”/g) || []
            verify(named.length > 0, i18n.t("ui.text.open.reason.folder"))
            named.forEach(function (quoted) {
                verify(labels.indexOf(quoted.slice(1, -1)) >= 0, quoted + " is not among " + labels)
            })
        }

        function test_openingListedFileWhileAnotherPlays() {
            var page = createPage()
            open(page, [urlA, urlB])
            compare(String(page.playerView.currentFileUrl), urlA)
            open(page, [urlB])
            compare(String(page.playerView.currentFileUrl), urlB)
            compare(playlistStore.count, 2)
        }

        function test_staleEndIsIgnored() {
            var page = createPage()
            open(page, [urlA, urlB, urlC])
            playlistStore.activateIndex(1)
            var engine = engineOf(page)
            var plays = engine.countCalls("playFile:")
            page.coordinator.onPlaybackFinished(urlA)
            compare(playlistStore.currentIndex, 1)
            compare(engine.countCalls("playFile:"), plays)
            // The end of the file really playing advances the list.
            engine.finishFile()
            tryCompare(playlistStore, "currentIndex", 2)
            compare(String(page.playerView.currentFileUrl), urlC)
        }

        function test_stopThenReopenCurrentPlaysIt() {
            var page = createPage()
            open(page, [urlA])
            var engine = engineOf(page)
            page.playerView.controlBar.stopRequested()
            verify(!page.playerHasMedia)
            verify(page.placeholder.visible)
            compare(String(playlistStore.currentFileUrl), urlA)
            compare(playlistStore.count, 1)
            var plays = engine.countCalls("playFile:")
            open(page, [urlA])
            compare(engine.countCalls("playFile:"), plays + 1)
            verify(page.playerHasMedia)
        }

        // Resting on the last frame after the end, the file opened again starts from the top;
        // one still playing is left alone.
        function test_reopenCurrentFile_data() {
            return [
                { tag: "ended in single mode", mode: 0, files: ["a"], finish: true, replays: 1 },
                { tag: "ended at the end of a sequence", mode: 1, files: ["b", "a"], finish: true, replays: 1 },
                { tag: "still playing", mode: 1, files: ["a"], finish: false, replays: 0 }
            ]
        }
        function test_reopenCurrentFile(data) {
            playlistStore.playbackMode = data.mode
            var page = createPage()
            var urls = { a: urlA, b: urlB }
            data.files.forEach(function (f) { open(page, [urls[f]]) })
            var engine = engineOf(page)
            if (data.finish)
                engine.finishFile()
            compare(String(playlistStore.currentFileUrl), urlA)
            verify(page.playerHasMedia)
            var plays = engine.countCalls("playFile:")
            open(page, [urlA])
            compare(engine.countCalls("playFile:"), plays + data.replays)
            // A second open while it plays again is no end any more.
            open(page, [urlA])
            compare(engine.countCalls("playFile:"), plays + data.replays)
            compare(String(page.playerView.currentFileUrl), urlA)
        }

        function test_spaceKey() {
            var page = createPage()
            var view = page.playerView
            view.playbackSettingsDialogSource = Qt.resolvedUrl("FakeSettingsDialog.qml")
            var engine = engineOf(page)
            view.forceActiveFocus()
            keyClick(Qt.Key_Space)
            compare(engine.countCalls("togglePause"), 0)

            open(page, [urlA])
            view.forceActiveFocus()
            keyClick(Qt.Key_Space)
            compare(engine.countCalls("togglePause"), 1)
            verify(view.paused)

            view.openPlaybackSettings()
            verify(view.playbackSettingsOpen)
            view.forceActiveFocus()
            keyClick(Qt.Key_Space)
            compare(engine.countCalls("togglePause"), 1)

            view.playbackSettingsDialog.close()
            keyClick(Qt.Key_Space)
            compare(engine.countCalls("togglePause"), 2)

            // Using the seek bar, or stopping and playing again, leaves Space with the view.
            engine.duration = 60
            var slider = findChild(view.progressBar, "seekSlider")
            mouseClick(slider, slider.width / 2, slider.height / 2)
            keyClick(Qt.Key_Space)
            compare(engine.countCalls("togglePause"), 3)
            view.controlBar.stopRequested()
            open(page, [urlA])
            keyClick(Qt.Key_Space)
            compare(engine.countCalls("togglePause"), 4)
        }

        // The preview counts whole seconds, rounded up; once the engine knows the exact duration
        // that is the total, so the bar reaches its end when the file does.
        function test_progressTotalIsTheEnginesOnceKnown_data() {
            return [
                { tag: "1.09 s", exact: 1.09, preview: 2 },
                { tag: "11.3 s", exact: 11.3, preview: 12 }
            ]
        }
        function test_progressTotalIsTheEnginesOnceKnown(data) {
            testServices.previews = { "a.mp4": { thumbnailPath: "", durationSeconds: data.preview,
                                                 durationText: "", qualityTag: "", parseFailed: false,
                                                 loading: false } }
            var page = createPage()
            open(page, [urlA])
            var view = page.playerView
            var engine = engineOf(page)
            var slider = findChild(view.progressBar, "seekSlider")
            compare(view.effectiveMediaDuration, data.preview)
            verify(view.progressBar.active)

            engine.duration = data.exact
            compare(view.effectiveMediaDuration, data.exact)
            compare(view.progressBar.duration, data.exact)
            engine.position = data.exact
            compare(slider.value, slider.to)
            compare(slider.position, 1)
            compare(view.progressBar.startTimeText, view.progressBar.endTimeText)
        }

        function test_toolboxPausesAndHandsOverTheSource() {
            var page = createPage()
            open(page, [urlA])
            page.playerView.controlBar.toolboxRequested("video-capture")
            compare(toolSpy.count, 1)
            compare(toolSpy.signalArguments[0][0], "video-capture")
            compare(toolSpy.signalArguments[0][1], String(playlistStore.currentSourcePath))
            verify(page.playerView.paused)
            page.playerView.controlBar.stopRequested()
            page.playerView.controlBar.toolboxRequested("format-convert")
            compare(toolSpy.signalArguments[1][1], "")
        }

        // A song reaches only the tool that takes it: a video tool handed one would call it a
        // damaged video.
        function test_toolboxHandsASongOnlyToConvert_data() {
            return [
                { tag: "format-convert", toolId: "format-convert", handed: true },
                { tag: "video-compress", toolId: "video-compress", handed: false },
                { tag: "video-capture", toolId: "video-capture", handed: false },
                { tag: "video-to-text", toolId: "video-to-text", handed: false },
                { tag: "video-to-image", toolId: "video-to-image", handed: false }
            ]
        }
        function test_toolboxHandsASongOnlyToConvert(data) {
            var page = createPage()
            open(page, [urlSong])
            compare(String(playlistStore.currentFileUrl), urlSong)
            page.playerView.controlBar.toolboxRequested(data.toolId)
            compare(toolSpy.count, 1)
            compare(toolSpy.signalArguments[0][0], data.toolId)
            compare(toolSpy.signalArguments[0][1], data.handed ? String(playlistStore.currentSourcePath) : "")
        }

        function test_previousAndNextMoveTheList() {
            var page = createPage()
            open(page, [urlA, urlB])
            page.playerView.controlBar.nextRequested()
            tryCompare(playlistStore, "currentIndex", 1)
            compare(String(page.playerView.currentFileUrl), urlB)
            page.playerView.controlBar.previousRequested()
            compare(String(page.playerView.currentFileUrl), urlA)
        }

        // mpv announces the track list after each subtitle file it reads beside the video; the
        // settings window, opened between two announcements, lists the later one too, and the
        // user's choice stays.
        function test_trackListsFollowTheEngineWhileOpen() {
            var page = createPage()
            var view = page.playerView
            view.playbackSettingsDialogSource = Qt.resolvedUrl("FakeSettingsDialog.qml")
            open(page, [urlA])
            var engine = engineOf(page)
            var english = { id: 1, title: "clip.en.srt" }
            var chinese = { id: 2, title: "clip.zh.srt" }
            engine.subtitleTracks = [english]
            view.selectSubtitleTrack(1, false)
            view.openPlaybackSettings()
            verify(view.playbackSettingsOpen)
            var dialog = view.playbackSettingsDialog
            compare(dialog.subtitleTrackOptions.length, 2)
            engine.clearCalls()

            engine.subtitleTracks = [english, chinese]
            tryVerify(function () { return dialog.subtitleTrackOptions.length === 3 }, 5000 * tvxTestTimeScale)
            compare(dialog.subtitleTrackOptions[2].id, 2)
            compare(engine.subtitleTrackId, 1)
            compare(engine.countCalls("setSubtitleTrackId"), 0)
            compare(engine.countCalls("setSecondarySubtitleTrackId"), 0)
            engine.audioTracks = [{ id: 1, title: "main" }, { id: 2, title: "commentary" }]
            tryVerify(function () { return dialog.audioTrackOptions.length === 3 }, 5000 * tvxTestTimeScale)
            dialog.close()
        }

        function test_subtitleRules() {
            var page = createPage()
            open(page, [urlA])
            var view = page.playerView
            var engine = engineOf(page)
            engine.subtitleTracks = [{ id: 1, title: "one" }, { id: 2, title: "two" }]
            view.selectSubtitleTrack(1, false)
            compare(engine.subtitleTrackId, 1)
            verify(!view.selectSubtitleTrack(1, true))
            compare(toastSpy.count, 1)
            compare(toastSpy.signalArguments[0][0], i18n.t("ui.text.subtitle.same_track_not_allowed"))
            compare(engine.secondarySubtitleTrackId, 0)

            // A secondary file takes the new track as secondary once it is read, and the primary
            // stays; the options list it then.
            verify(view.loadSubtitleFile("file:///subs/extra.srt", true))
            tryCompare(engine, "secondarySubtitleTrackId", 3, 5000 * tvxTestTimeScale)
            compare(engine.subtitleTrackId, 1)
            tryVerify(function () { return view.subtitleTrackOptions.length === 4 }, 5000 * tvxTestTimeScale)

            // Refused at once, or failed once read: the page says it could not load it.
            engine.addSubtitleResult = false
            verify(!view.loadSubtitleFile("file:///subs/bad.srt", false))
            compare(toastSpy.signalArguments[1][0], i18n.t("ui.text.subtitle.load_failed"))
            engine.addSubtitleResult = true
            engine.subtitleReadResult = false
            verify(view.loadSubtitleFile("file:///subs/unreadable.srt", false))
            tryCompare(toastSpy, "count", 3)
            compare(toastSpy.signalArguments[2][0], i18n.t("ui.text.subtitle.load_failed"))
            compare(engine.subtitleTrackId, 1)
        }

        // A secondary file ends as the secondary track with the primary kept, whether the
        // engine's poll publishes mpv's own ids before or after the file is read.
        function test_secondarySubtitleKeepsPrimary_data() {
            return [
                { tag: "poll after the read", pollFirst: false },
                { tag: "poll before the read", pollFirst: true }
            ]
        }

        function test_secondarySubtitleKeepsPrimary(data) {
            var page = createPage()
            open(page, [urlA])
            var view = page.playerView
            var engine = engineOf(page)
            engine.subtitleTracks = []
            verify(view.loadSubtitleFile("file:///subs/a.srt", false))
            tryCompare(engine, "subtitleTrackId", 1)
            engine.poll()
            compare(engine.subtitleTrackId, 1)

            verify(view.loadSubtitleFile("file:///subs/b.srt", true))
            if (data.pollFirst)
                engine.poll()
            tryCompare(engine, "secondarySubtitleTrackId", 2)
            engine.poll()
            compare(engine.subtitleTrackId, 1)
            compare(engine.secondarySubtitleTrackId, 2)
            compare(toastSpy.count, 0)
        }

        // A file the engine cannot play empties the player and says so; play/pause does not
        // pretend there is something to pause.
        function test_failedFileDropsTheMedia() {
            var page = createPage()
            open(page, [urlA])
            var view = page.playerView
            var engine = engineOf(page)
            tryCompare(page, "playerHasMedia", true, 5000 * tvxTestTimeScale)
            verify(view.controlBar.visible)
            engine.failFile("/media/a.mp4", "loading failed")
            compare(page.playerHasMedia, false)
            compare(view.hasMedia, false)
            compare(view.videoPlayer.hasMedia, false)
            verify(!view.controlBar.visible)
            verify(page.placeholder.visible)
            compare(toastSpy.count, 1)
            compare(toastSpy.signalArguments[0][0], i18n.t("ui.text.player.play_failed", { name: "a.mp4" }))
            verify(toastSpy.signalArguments[0][0].indexOf("a.mp4") >= 0)
            engine.clearCalls()
            verify(!view.videoPlayer.togglePlayPause())
            compare(engine.countCalls("togglePause"), 0)
        }

        function test_fullScreenHidesChromeAndRestores() {
            var page = createPage()
            open(page, [urlA])
            var win = page.Window.window
            verify(win)
            var before = win.visibility
            page.setSettingsMenuVisible(true)
            page.playerView.controlBar.togglePopup("speedPopupVisible")
            page.playerView.controlBar.toggleFullScreenRequested()
            verify(page.playerFullScreen)
            compare(page.titleBar.height, 0)
            verify(!page.titleBar.visible)
            verify(!page.settingsMenuVisible)
            compare(page.statusToast.y, 12)
            page.exitPlayerFullScreen()
            verify(!page.playerFullScreen)
            verify(!page.playerView.controlBar.speedPopupVisible)
            compare(page.titleBar.height, 44)
            tryCompare(win, "visibility", before, 5000 * tvxTestTimeScale)
        }

        // A file opened from a share that went away: the page goes on while the share does not
        // answer, a file the list takes by its name is listed then, and each file is judged once
        // the share answers.
        function test_openingFromAShareThatWentAway_data() {
            return [
                { tag: "drop of a film", via: "drop", name: "film.mp4", present: true, listedWhileGone: 1,
                  count: 1, playing: true, toast: "" },
                { tag: "panel's addition of a film", via: "panel", name: "film.mp4", present: true,
                  listedWhileGone: 1, count: 1, playing: true, toast: "" },
                { tag: "drop of a film that is gone", via: "drop", name: "gone.mp4", present: false,
                  listedWhileGone: 1, count: 0, playing: false, toast: "ui.text.open.reason.missing" },
                { tag: "drop of a text", via: "drop", name: "notes.txt", present: true, listedWhileGone: 0,
                  count: 0, playing: false, toast: "ui.text.open.reason.unsupported" },
                { tag: "hand-over of a text", via: "handoff", name: "notes.txt", present: true,
                  listedWhileGone: 0, count: 0, playing: false, toast: "ui.text.open.reason.unsupported" }
            ]
        }
        function test_openingFromAShareThatWentAway(data) {
            var page = createPage()
            if (data.via === "panel")
                page.setPlaylistCollapsed(false)
            var url = testServices.fileUrl(testServices.shareFile(data.name, data.present))
            verify(testServices.shareGoes(), "the suite does not run with the preload shim")
            if (data.via === "drop")
                page.openDroppedFiles([url])
            else if (data.via === "handoff")
                page.openHandedOverFiles([url])
            else
                page.playlistPanel.addCheckedFiles([url])
            // Back while the share still does not answer, and the page goes on turning.
            verify(testServices.shareStillGone(), "the opening waited for the share")
            var ticks = ticker.ticks
            tryVerify(function () { return ticker.ticks >= ticks + 10 }, 5000 * tvxTestTimeScale)
            settled(page)
            verify(testServices.shareStillGone(), "the opening waited for the share")
            compare(playlistStore.count, data.listedWhileGone)
            verify(!page.playerHasMedia)
            compare(toastSpy.count, 0)
            verify(testServices.heldLooks(false).length > 0, "nothing looked at the share")
            compare(testServices.heldLooks(true), [])
            testServices.shareComesBack()

            if (data.toast.length > 0) {
                tryCompare(toastSpy, "count", 1, 5000 * tvxTestTimeScale)
                compare(toastSpy.signalArguments[0][0],
                        i18n.t("ui.text.open.refused", { name: data.name, reason: i18n.t(data.toast), count: 1 }))
            }
            tryCompare(page, "playerHasMedia", data.playing, 5000 * tvxTestTimeScale)
            tryCompare(playlistStore, "count", data.count, 5000 * tvxTestTimeScale)
            if (data.playing)
                compare(String(playlistStore.currentFileUrl), url)
        }

        // A file still judged does not take the place of one the user opened after it.
        function test_laterOpeningWinsOverAFileStillJudged() {
            var page = createPage()
            var away = testServices.fileUrl(testServices.shareFile("film.mp4", true))
            verify(testServices.shareGoes(), "the suite does not run with the preload shim")
            page.openDroppedFiles([away])
            page.openDroppedFiles([urlB])
            settled(page)
            compare(String(playlistStore.currentFileUrl), urlB)
            verify(page.playerHasMedia)
            compare(playlistStore.count, 2)
            testServices.shareComesBack()
            // The share has answered for the film, which stays listed without being played.
            tryVerify(function () { return !playlistStore.isLookingAtFiles() }, 5000 * tvxTestTimeScale)
            compare(String(playlistStore.currentFileUrl), urlB)
            compare(engineOf(page).calls.filter(function (c) { return c.indexOf("playFile:") === 0 }),
                    ["playFile:" + urlB])
        }

        function test_panelOpensAndPrunes() {
            var page = createPage()
            var gone = testServices.writeMediaFile("gone.mp4")
            open(page, [urlA, testServices.fileUrl(gone)])
            compare(playlistStore.count, 2)
            testServices.removeFile(gone)
            page.setPlaylistCollapsed(false)
            // The disk is looked at off the GUI thread: the row leaves when it has answered.
            tryCompare(playlistStore, "count", 1, 5000 * tvxTestTimeScale)
            verify(page.playlistPanel !== null)
            compare(page.playlistPanel.preserveCurrentOnAdd, true)
            compare(page.playlistPanel.highlightCurrentItem, true)
            page.setPlaylistCollapsed(true)
            tryCompare(page, "playlistPanel", null, 5000 * tvxTestTimeScale)
        }
    }
}
