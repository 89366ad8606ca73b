// "Score Structure..." (32820): the dialog over the open scores, then one
// new document per document of the accepted grid.

#include <QDialog>

#include "app/MainFrame.h"
#include "app/Melvora4App.h"
#include "app/Melvora4Doc.h"
#include "app/ScoreStructure.h"
#include "dialogs/layout/ScrStrucModel.h"
#include "dialogs/layout/ui/ScrStrucDlg.h"

void CMainFrame::OnScoreStructure()
{
    CScrStrucDlg dialog(m_app);
    std::vector<CScrStrucSource> sources;
    for (const auto& document : m_app->GetDocuments())
        if (document->HasOwnScore())
            sources.push_back({document.get(), document->GetTitle()});
    CScrStrucModel model(dialog.BaseGrid(), sources);
    if (dialog.exec() != QDialog::Accepted)
        return;
    std::vector<CScrStrucDoc> list;
    model.BuildDocList(dialog.BaseGrid(), list);
    // The views paint "Please Wait..." while scores are taken apart and built.
    m_app->SetApplyingScoreStructure(true);
    {
        CScoreStructure4 builder;
        builder.ApplyToNew(*m_app, list);
    }
    m_app->SetApplyingScoreStructure(false);
    for (const auto& document : m_app->GetDocuments())
        document->UpdateAllViews(nullptr);
}
