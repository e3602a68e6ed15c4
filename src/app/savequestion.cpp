/*
 * Settles with the user whether and where a file may be written, in two steps around its opening.
 * The first resolves the name to a target and asks about it; the second takes that same target
 * once the new file is open, before its contents are committed, and gives the write up if the path
 * has become a link.
 */
#include "savequestion.h"

#include "midiapi/prompter.h"

#include <QFileInfo>

namespace kelvitan {

std::optional<SaveTarget> askBeforeWriting(Prompter& prompter, const QString& name,
                                           const QString& existing, const QString& fresh) {
    const SaveTarget target = saveTargetOf(name);
    const QString shown = QFileInfo(name).fileName();
    if (target.refused) {
        prompter.report(QStringLiteral("「%1」は、だれでも書き込めるフォルダーにある他のユーザーの"
                                       "リンクか、たどれないリンクのため、書き込みませんでした。")
                            .arg(shown));
        return std::nullopt;
    }
    QString question;
    if (target.link)
        question = target.exists
                       ? QStringLiteral("「%1」は「%2」へのリンクです。上書きしますか？")
                             .arg(shown, target.path)
                       : QStringLiteral("「%1」は「%2」へのリンクです。リンク先はありません。"
                                        "新規作成しますか？")
                             .arg(shown, target.path);
    else
        question = target.exists ? existing : fresh;
    // With nothing at the path and no text in fresh, the question is empty and writing goes ahead
    // unasked, as when save as is given a new name.
    if (!question.isEmpty() && !prompter.ask(question))
        return std::nullopt;
    return target;
}

bool stillAsAsked(Prompter& prompter, const SaveTarget& target) {
    if (!isSymLink(target.path))
        return true;
    prompter.report(QStringLiteral("「%1」は確認の後でリンクに置き換えられたため、"
                                   "書き込みませんでした。")
                        .arg(target.path));
    return false;
}

} // namespace kelvitan
