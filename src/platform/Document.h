#pragma once
// The document side of the document/view pair: a path, a title, the
// modified flag, the views that show it and the entry points the
// application calls to build, read, save and close it.

#include <string>
#include <vector>

class CDocument;

// What a document tells the windows that show it.
class CDocView {
public:
    virtual ~CDocView() = default;
    virtual CDocument* GetDocument() const = 0;
    // hint 0: everything may have changed.
    virtual void OnUpdate(CDocView* sender, int hint, void* hintObject) = 0;
    // The document goes while this view still shows it (a pane waiting for
    // its deletion): the view lets go of it.
    virtual void OnDocumentGone() {}
};

class CDocument {
public:
    CDocument();
    virtual ~CDocument();
    CDocument(const CDocument&) = delete;
    CDocument& operator=(const CDocument&) = delete;

    virtual bool OnNewDocument();
    virtual bool OnOpenDocument(const std::string& path);
    virtual bool OnSaveDocument(const std::string& path);
    virtual void OnCloseDocument();

    const std::string& GetPathName() const { return m_path; }
    // Sets the path and takes its file name as the title; empty: untitled.
    void SetPathName(const std::string& path);
    void ClearPathName();
    const std::string& GetTitle() const { return m_title; }
    void SetTitle(const std::string& title) { m_title = title; }

    bool IsModified() const { return m_modified; }
    virtual void SetModifiedFlag(bool modified = true) { m_modified = modified; }

    void AddView(CDocView* view);
    void RemoveView(CDocView* view);
    const std::vector<CDocView*>& GetViews() const { return m_views; }
    CDocView* GetFirstView() const { return m_views.empty() ? nullptr : m_views.front(); }
    void UpdateAllViews(CDocView* sender, int hint = 0, void* hintObject = nullptr);
    // Tells the views still registered that the document goes, and forgets them.
    void DetachViews();

private:
    std::string m_path;
    std::string m_title;
    bool m_modified = false;
    std::vector<CDocView*> m_views;
};
