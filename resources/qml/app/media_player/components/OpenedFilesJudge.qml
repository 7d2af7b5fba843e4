// The judgement of files the user opens (a drop, a pick, a file handed over): the list asks their
// disks on a worker and answers later, so that a share that went away never holds the window.
// Each answer goes to the function its request gave, with the files split as
// Logic.partitionByRefusal splits them.
import QtQml 2.14
import "../PlayerLogic.js" as Logic
import "../../../shared"

QtObject {
    id: judge

    // How many requests wait for their answer.
    property int pending: 0
    property var waiting: ({})

    // done(parts, superseded): parts {accepted, refused} in the order given; superseded when the
    // user made another file current meanwhile. false when nothing was asked.
    function ask(urls, handedOver, done) {
        var texts = []
        for (var i = 0; urls && i < urls.length; ++i)
            texts.push(String(urls[i]))
        if (texts.length === 0)
            return false
        var request = Guard.call("playlistStore", "judgeFiles", [texts, handedOver === true])
        if (typeof request !== "number")
            return false
        waiting[request] = done
        pending = pending + 1
        return true
    }

    property Connections answers: Connections {
        target: Guard.object("playlistStore")
        ignoreUnknownSignals: true
        function onFilesJudged(request, fileUrls, reasons, superseded) {
            var done = judge.waiting[request]
            if (done === undefined)
                return
            delete judge.waiting[request]
            judge.pending = judge.pending - 1
            done(Logic.partitionByRefusal(fileUrls, function () { return reasons }), superseded === true)
        }
    }
}
