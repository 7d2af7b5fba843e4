// Every output the toolbox writes, as a fault test starts it: the tool's own entry point, the
// folder it writes to, and what it told the user. A fault suite puts each through the faults
// that fit it; a new output joins the list here, not a new test.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace outputcases {

// What one run is given.
struct RunInput
{
    QString source; // the video (or song) it reads; the images of the queue for the exports
    QString folder; // where it writes: its output, its temporary files and any picture beside them
};

// What the user was told.
struct Told
{
    bool saved = false; // the tool said the output is done
    QString text;       // the words shown: the result's message or the failure's reason
    QStringList files;  // the files it says it wrote
};

struct OutputCase
{
    QString name;
    // Reads a video over the run (the source faults fit it); false for the exports of images.
    bool readsVideo = true;
    // Written by an ffmpeg child, not by the program itself.
    bool byFFmpeg = true;
    // Makes the input this output reads (once per process); empty when it could not.
    std::function<QString()> makeSource;
    // Runs the output to its end (blocking, on any thread).
    std::function<Told(const RunInput &)> run;
    // Whether a file the tool says it wrote is whole: read back to its end without an error.
    std::function<bool(const QString &file, const RunInput &)> whole;
    // The files a whole run gives (a series: one still picture per time); 0 where it varies.
    int files = 1;
    // Opens its source once. A job that opens it again by its name (the cover, then the sound)
    // fails, honestly, when the name is gone between the two.
    bool opensSourceOnce = true;
    // The program gives it the to-image tool's preview folder, never a folder of the user's: the
    // pictures there are the queue's, under their own names, and a start empties the folder.
    bool writesPreviewFolder = false;
};

QList<OutputCase> outputCases();

// Whether ffmpeg decodes the file to its end without a word; false for a cut or broken file. A
// WebP must be one still picture, not an animation.
bool decodesWhole(const QString &file);
// The name of a temporary output of the program ("…__tvx_tmp__…").
bool isTemporaryName(const QString &fileName);

// The process-wide set-up the cases need: the catalog, the frame tools' limits. False when the
// catalog did not load.
bool initOutputCases();

} // namespace outputcases
