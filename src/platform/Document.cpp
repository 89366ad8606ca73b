/*
 * Keeps a document's path, title, modified flag and list of views, and passes updates to those
 * views. The base versions of the open and save entry points only clear the modified flag; they
 * neither touch the disk nor store the path. Views are held as plain pointers and are not deleted
 * here.
 */
#include "platform/Document.h"

#include <algorithm>
#include <filesystem>
#include <utility>

CDocument::CDocument() = default;
CDocument::~CDocument() = default;

bool CDocument::OnNewDocument()
{
    ClearPathName();
    m_modified = false;
    return true;
}

bool CDocument::OnOpenDocument(const std::string& path)
{
    m_modified = false;
    return true;
}

bool CDocument::OnSaveDocument(const std::string& path)
{
    m_modified = false;
    return true;
}

void CDocument::OnCloseDocument() {}

void CDocument::SetPathName(const std::string& path)
{
    m_path = path;
    m_title = std::filesystem::path(path).filename().string();
}

void CDocument::ClearPathName()
{
    m_path.clear();
}

void CDocument::AddView(CDocView* view)
{
    // A view is listed once, however often it is added.
    if (view && std::find(m_views.begin(), m_views.end(), view) == m_views.end())
        m_views.push_back(view);
}

void CDocument::RemoveView(CDocView* view)
{
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
}

void CDocument::DetachViews()
{
    // The list is emptied first, so a view that calls RemoveView from OnDocumentGone doesn't
    // disturb this loop.
    const std::vector<CDocView*> views = std::exchange(m_views, {});
    for (CDocView* view : views)
        view->OnDocumentGone();
}

void CDocument::UpdateAllViews(CDocView* sender, int hint, void* hintObject)
{
    // Loops over a copy because OnUpdate may add or remove views.
    const std::vector<CDocView*> views = m_views;
    for (CDocView* view : views)
        if (view != sender)
            view->OnUpdate(sender, hint, hintObject);
}
