#pragma once
// The merge job's fixed texts. Users and scripts recognise them, so they never change wording.
namespace tovel::app {

inline constexpr const char* TitleMerging = "Merging";
inline constexpr const char* TitleSaveFile = "Save file";
inline constexpr const char* TitlePassword = "Password";

inline constexpr const char* MsgMergingFailed = "Merging files failed!";
// %s: the input's path as the user added it
inline constexpr const char* MsgInvalidInput = "File \"%s\" is invalid or can not be opened";
// %s: the existing output file
inline constexpr const char* MsgOverwriteQuestion = "File \"%s\" already exists. Do you want to overwrite this file?";

// Refusals that keep a failed or half-protected result from looking like a success.
inline constexpr const char* MsgOpenPasswordInvalid =
    "The password to open the document is empty or does not match its confirmation. "
    "Please enter it again; nothing was merged.";
inline constexpr const char* MsgPermissionPasswordInvalid =
    "The permission password is empty or does not match its confirmation. "
    "Please enter it again; nothing was merged.";
// %s: the output path
// A protected input whose password allows reading but not assembling its pages elsewhere.
inline constexpr const char* MsgOwnerPasswordNeeded =
    "File \"%s\" does not allow its pages to be merged into another document. "
    "Enter its permission password to merge it:";
inline constexpr const char* MsgOutputIsInput = "The output file \"%s\" is one of the files to merge.";
inline constexpr const char* MsgOutputNotWritable = "The output file \"%s\" can not be written.";
// %s: the picture's path. The job goes on and merges the pages without a watermark.
inline constexpr const char* MsgPictureUnusable =
    "The picture \"%s\" can not be used as a watermark (only JPEG, BMP and PNG pictures can): the pages are "
    "merged without a watermark.";

// %s: an input as the user added it; the merge goes on without it
inline constexpr const char* MsgInputWithoutPages = "File \"%s\" has no pages; nothing of it was merged.";
// The line that follows MsgMergingFailed when not one input has a page.
inline constexpr const char* MsgNoPagesToMerge = "There are no pages to merge.";

// The line that follows MsgMergingFailed when the job knows which file stopped it and why.
// First %s: the file as the user named it (an input, or the output); second: one of the causes.
inline constexpr const char* MsgFailureCause = "File \"%s\": %s.";
inline constexpr const char* CauseMissing = "it does not exist";
inline constexpr const char* CauseFolder = "it is a folder, not a file";
inline constexpr const char* CauseUnreadable = "it can not be read";
inline constexpr const char* CauseNotRegular = "it is not a regular file (a pipe or a device)";
inline constexpr const char* CauseTooLarge = "it is too large";
inline constexpr const char* CauseEmpty = "it is empty";
inline constexpr const char* CauseNotPDF = "it is not a PDF file";
inline constexpr const char* CauseDamaged = "it is damaged beyond repair";
inline constexpr const char* CausePictureUnreadable = "it is a picture that can not be read";
inline constexpr const char* CausePasswordNeeded = "it is protected and no password was given";
inline constexpr const char* CauseWrongPassword = "the password is wrong";
inline constexpr const char* CauseUnknownProtection = "it is protected in a way this program can not open";
inline constexpr const char* CauseAssemblyForbidden = "its permissions do not allow its pages to be merged";
inline constexpr const char* CauseDiskFull = "the disk is full";
inline constexpr const char* CauseChanged = "it changed while it was being read";
inline constexpr const char* CauseSigned = "it is digitally signed, and the settings refuse signed files";

// After MsgFailureCause's file: a signed input whose signature is left out (a warning on the
// command line, a Continue / Cancel question in the window).
inline constexpr const char* CauseSignatureNotKept =
    "its digital signature does not survive merging; its appearance is kept";
// The first line of the window's message after a merge that renamed or left out something; one
// line per fact follows (at most kSummaryLines, then "...").
inline constexpr const char* MsgMergedWithChanges = "The files were merged. Some of what they held was changed:";
inline constexpr const char* MsgReportNotWritable = "The report \"%s\" can not be written.";

}  // namespace tovel::app
