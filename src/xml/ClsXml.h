// The Xml object: a cursor standing on one element node of a shared,
// reference-counted document. Any number of ClsXml objects may stand in the
// same document; the document is freed when the last one leaves it.
//
// Cursor methods (names ending in 2) move this object and return bool; their
// twins leave the cursor alone and return a new object on the target, or
// null. Public methods (capitalised) clear the log and open a context named
// after themselves; the lower-case internal forms do neither.
//
// Lock order in every method: the object lock, then the lock of the current
// node's document. Methods with a second Xml object take both object locks,
// then both document locks, each pair lower address first.
#pragma once

#include <cstdint>

#include "frame/ClsBase.h"

class XString;
class StringBuffer;
class DataBuffer;
class ExtPtrArray;
class LogBase;
class TreeNode;
class TreeInfo;
class VornCritSec;

class ClsXml : public ClsBase {
public:
    static constexpr uint32_t kXmlMagic = 0x11BBDCE9;

    // A new document whose root tag is "unnamed"; m_tree stays null when
    // it cannot be created.
    ClsXml();
    // No document at all: every method fails its node check. The int is
    // only there to pick this constructor.
    explicit ClsXml(int);
    // A second object on the same node of the same document.
    ClsXml(const ClsXml& other);
    ClsXml& operator=(const ClsXml&) = delete;
    ~ClsXml() override;

    // One reference, owned by the caller (release with deleteSelf); null
    // when memory is exhausted.
    static ClsXml* createNewCls();
    // A new object on node (settings copied from this one); a null or dead
    // node gives an object on a new "unnamed" document; null when memory
    // runs out.
    ClsXml* createFromTn(TreeNode* node);

    // Releases the reference on the current node and leaves m_tree null.
    void removeTree();
    // Node check without log: false when there is no node; a dead node is
    // replaced by a new "rRoot" document and the check still fails.
    bool assert_m_tree();
    // The same with "m_tree is null." / "m_tree is invalid." logged; the
    // replacement root is "rroot".
    bool assert_m_tree(LogBase& log);

    // The current node (may be null); for other engines of the library.
    TreeNode* getTreeNode() const { return m_tree; }

    // ---- document ----
    bool Clear();
    void CopyRef(ClsXml& other);
    ClsXml* GetSelf();
    int get_TreeId();

    // ---- navigation ----
    void GetRoot2();
    ClsXml* GetRoot();
    bool GetParent2();
    bool getParent2();
    ClsXml* GetParent();
    bool FirstChild2();
    ClsXml* FirstChild();
    bool LastChild2();
    ClsXml* LastChild();
    bool NextSibling2();
    ClsXml* NextSibling();
    bool PreviousSibling2();
    ClsXml* PreviousSibling();
    bool GetChild2(int index);
    bool getChild2(int index);
    ClsXml* GetChild(int index);
    ClsXml* getChild(int index);

    // ---- reading: the current node ----
    bool get_Tag(XString& out);
    bool get_Tag(StringBuffer& out);
    // Pointers into the node: valid until its tag or content changes or the
    // node is deleted; never null.
    const char* get_Tag();
    bool TagEquals(XString& tag);
    bool tagEquals(const char* tag);
    const char* get_Content();
    bool get_Content(XString& out);
    bool get_Content(StringBuffer& out);
    int get_ContentInt();
    int get_ContentSize();
    bool contentEquals(const char* text);
    bool ContentMatches(XString& pattern, bool caseSensitive);
    bool get_Cdata();
    int get_NumChildren();
    int get_NumAttributes();

    // ---- reading: attributes ----
    bool GetAttrValue(XString& name, XString& out);
    bool getAttrValue(const char* name, StringBuffer& out);
    int GetAttrValueInt(XString& name);
    int getAttrValueInt(const char* name);
    bool HasAttribute(XString& name);
    bool HasAttrWithValue(XString& name, XString& value);
    bool hasAttrWithValue(const char* name, const char* value);
    bool GetAttributeName(int index, XString& out);
    bool getAttributeName(int index, StringBuffer& out);
    bool GetAttributeValue(int index, XString& out);
    bool getAttributeValue(int index, StringBuffer& out);
    int GetAttributeValueInt(int index);

    // ---- reading: children ----
    bool GetChildTag(int index, XString& out);
    bool GetChildTagByIndex(int index, XString& out);
    const char* getChildTagPtr(int index);
    bool GetChildContent(int index, XString& out);
    bool GetChildContentByIndex(int index, XString& out);
    const char* getChildContentPtr(int index);
    bool GetChildAttributeByIndex(int childIndex, int attrIndex, StringBuffer& out);

    bool GetChildContent(XString& tag, XString& out);
    bool getChildContentUtf8(const char* tag, StringBuffer& out);
    const char* getChildContentUtf8(const char* tag);
    int GetChildContentI(XString& tag);
    int getChildContentI(const char* tag);
    int GetChildIntValue(XString& tag);
    int getChildIntValue(const char* tag);
    bool GetChildBoolValue(XString& tag);
    bool getChildBoolValue(const char* tag);
    bool getChildAttributeValue(const char* tag, int attrIndex, StringBuffer& out);
    // Moves the child's content into out and wipes the child's copy.
    bool transferChildContentUtf8_sc(const char* tag, StringBuffer& out);
    bool childContentEquals(const char* tag, const char* content);
    bool ChildContentMatches(XString& tag, XString& pattern, bool caseSensitive);

    bool HasChildWithTag(XString& tag);
    bool hasChildWithTag(const char* tag);
    bool HasChildWithContent(XString& content);
    bool HasChildWithTagAndContent(XString& tag, XString& content);
    int NumChildrenHavingTag(XString& tag);
    int numChildrenHavingTagUtf8(const char* tag);

    ClsXml* GetChildWithTag(XString& tag);
    ClsXml* getChildWithTagUtf8(const char* tag);
    ClsXml* FindChild(XString& tag);
    ClsXml* findChild(const char* tag);
    bool FindChild2(XString& tag);
    bool findChild2(const char* tag);
    ClsXml* GetNthChildWithTag(XString& tag, int n);
    ClsXml* getNthChildWithTagUtf8(const char* tag, int n);
    bool GetNthChildWithTag2(XString& tag, int n);
    ClsXml* GetChildWithContent(XString& content);
    ClsXml* getChildWithContent(const char* content);
    ClsXml* GetChildWithAttr(XString& tag, XString& attrName, XString& valuePattern);
    ClsXml* getChildWithAttr(const char* tag, const char* attrName, const char* valuePattern);
    ClsXml* GetChildExact(XString& tag, XString& content);

    // Breadth-first from the current node itself.
    bool TagContent(XString& tag, XString& out);

    // ---- editing: the current node ----
    bool put_Tag(XString& tag);
    bool put_TagUtf8(const char* tag);
    bool put_Content(XString& content);
    bool put_ContentUtf8(const char* content);
    bool put_ContentInt(int value);
    bool put_Cdata(bool flag);
    bool AppendToContent(XString& text);
    bool AddToContent(int n);

    // ---- editing: new children ----
    ClsXml* NewChild(XString& tag, XString& content);
    ClsXml* newChild(const char* tag, const char* content);
    bool NewChild2(XString& tag, XString& content);
    bool appendNewChild2(const char* tag, const char* content);
    bool NewChildInt2(XString& tag, int value);
    ClsXml* NewChildBefore(int index, XString& tag, XString& content);
    ClsXml* NewChildAfter(int index, XString& tag, XString& content);
    ClsXml* FindOrAddNewChild(XString& tag);
    ClsXml* createChildUtf8(StringBuffer& tag, StringBuffer& content);
    bool createChildUtf8_2(StringBuffer& tag, StringBuffer& content);
    ClsXml* createChildAtUtf8(int index, const char* tag, const char* content);

    // ---- editing: child contents by tag ----
    void UpdateChildContent(XString& tag, XString& content);
    bool updateChildContent(const char* tag, const char* content);
    void UpdateChildContentInt(XString& tag, int value);
    bool updateChildContentInt(const char* tag, int value);
    bool updateChildContentBool(const char* tag, bool value);
    bool AddToChildContent(XString& tag, int n);

    // ---- editing: attributes ----
    bool AddAttribute(XString& name, XString& value);
    bool addAttribute(const char* name, const char* value);
    bool AddAttributeInt(XString& name, int value);
    bool addAttributeInt(const char* name, int value);
    bool UpdateAttribute(XString& name, XString& value);
    bool updateAttribute(const char* name, const char* value, LogBase& log);
    bool UpdateAttributeInt(XString& name, int value);
    bool updateAttributeInt(const char* name, int value, LogBase& log);
    bool AddOrUpdateAttribute(XString& name, XString& value);
    bool AddOrUpdateAttributeI(XString& name, int value);
    bool AddToAttribute(XString& name, int n);
    bool RemoveAttribute(XString& name);
    bool removeAttribute(const char* name);
    bool RemoveAllAttributes();

    // ---- editing: removing, extracting and moving nodes ----
    void RemoveChild(XString& tag);
    void removeChild(const char* tag);
    void RemoveChildByIndex(int index);
    void RemoveChildWithContent(XString& content);
    void RemoveAllChildren();
    void removeAllChildren();
    void RemoveFromTree();
    ClsXml* ExtractChildByIndex(int index);
    ClsXml* ExtractChildByName(XString& tag, XString& attrName, XString& attrValue);
    ClsXml* extractChildByName(const char* tag, const char* attrName, const char* attrValue);
    bool AddChildTree(ClsXml& tree);
    bool InsertChildTreeBefore(int index, ClsXml& tree);
    bool InsertChildTreeAfter(int index, ClsXml& tree);
    bool addChildTree(int index, ClsXml& tree, LogBase& log);
    bool addChildTreeOld(int index, ClsXml& tree, LogBase& log);
    bool SwapNode(ClsXml& other);
    bool SwapTree(ClsXml& other);
    void Copy(ClsXml& other);

    // ---- loading, saving and prolog ----
    bool LoadXml(XString& xml);
    bool LoadXml2(XString& xml, bool autoTrim);
    bool LoadXmlFile(XString& path);
    bool LoadXmlFile2(XString& path, bool autoTrim);
    bool GetXml(XString& out);
    bool SaveXml(XString& path);
    bool get_Encoding(XString& out);
    bool put_Encoding(XString& encoding);
    bool get_EmitXmlDecl();
    void put_EmitXmlDecl(bool flag);
    bool get_EmitBom();
    void put_EmitBom(bool flag);
    bool get_Standalone();
    void put_Standalone(bool flag);
    void get_DocType(XString& out);
    void put_DocType(XString& text);
    void AddStyleSheet(XString& text);

    // Text without '<', shorter than 100 bytes and ending in ".xml" is
    // taken as a file path.
    bool loadXml(const StringBuffer& text, bool autoTrim, LogBase& log);
    bool loadXmlFile(const char* path, bool autoTrim, LogBase& log);
    // Appends the subtree under the cursor (prolog first at the root).
    bool getXml(bool compact, StringBuffer& out, LogBase& log);
    // Clears out; indented, no declaration, declaration attributes untouched.
    bool getXml2(StringBuffer& out);
    bool saveXml(const char* path, LogBase& log);
    bool put_EncodingUtf8(const char* encoding);
    // This object takes over other's document reference and position;
    // other is left without a node.
    void takeXml(ClsXml& other);

    // ---- search and sorting ----
    ClsXml* SearchForTag(ClsXml* after, XString& tag);
    bool SearchForTag2(ClsXml* after, XString& tag);
    ClsXml* SearchForAttribute(ClsXml* after, XString& tag, XString& attrName, XString& valuePattern);
    bool SearchForAttribute2(ClsXml* after, XString& tag, XString& attrName, XString& valuePattern);
    ClsXml* SearchForContent(ClsXml* after, XString& tag, XString& contentPattern);
    bool SearchForContent2(ClsXml* after, XString& tag, XString& contentPattern);
    ClsXml* SearchAllForContent(ClsXml* after, XString& contentPattern);
    bool SearchAllForContent2(ClsXml* after, XString& contentPattern);
    ClsXml* FindNextRecord(XString& tag, XString& contentPattern);
    bool AccumulateTagContent(XString& tag, XString& skipTags, XString& out);
    void GetAllContent(XString& out, char separator);
    void SortByTag(bool ascending);
    void SortByContent(bool ascending);
    void SortByAttribute(XString& attrName, bool ascending);
    void SortByAttributeInt(XString& attrName, bool ascending);
    void SortRecordsByContent(XString& childTag, bool ascending);
    void SortRecordsByContentInt(XString& childTag, bool ascending);
    void SortRecordsByAttribute(XString& childTag, XString& attrName, bool ascending);
    bool get_SortCaseInsensitive();
    void put_SortCaseInsensitive(bool flag);

    ClsXml* searchForTag(ClsXml* after, const char* tag);
    ClsXml* searchForAttribute(ClsXml* after, const char* tag, const char* attrName, const char* valuePattern);
    void sortByAttribute(const char* attrName, bool ascending);
    void sortRecordsByContent(const char* childTag, bool ascending);
    void sortRecordsByAttribute(const char* childTag, const char* attrName, bool ascending);
    bool accumulateTagContent(const char* tag, const char* skipTags, StringBuffer& out);
    bool accumulateContent(StringBuffer& out, const char* skipTags);
    // externals: DataBuffer elements, may be null.
    bool accumulateBase64Content(DataBuffer& out, ExtPtrArray* externals);

    // ---- path expressions ----
    bool VornPath(XString& path, XString& out);
    bool vornPath(const char* path, StringBuffer& out, LogBase& log);

    // ---- binary content ----
    bool SetBinaryContent(const DataBuffer& data, bool zipFlag, bool encryptFlag, XString& password);
    // The caller's count bytes at data; counts of 2^32 or more are refused
    // (byte buffers are 32-bit).
    bool SetBinaryContent2(const unsigned char* data, unsigned long count, bool zipFlag, bool encryptFlag,
                           XString& password);
    bool SetBinaryContentFromFile(XString& path, bool zipFlag, bool encryptFlag, XString& password);
    bool setBinaryContent(DataBuffer& data, bool zip, bool encrypt, const char* password, LogBase& log);
    bool GetBinaryContent(bool unzipFlag, bool decryptFlag, XString& password, DataBuffer& out);
    bool getBinaryContent(bool unzip, bool decrypt, const char* password, DataBuffer& out, LogBase& log);
    bool SaveBinaryContent(XString& path, bool unzipFlag, bool decryptFlag, XString& password);
    bool ZipTree();
    bool ZipContent();
    bool UnzipTree();
    bool UnzipContent();
    bool EncryptContent(XString& password);
    bool DecryptContent(XString& password);
    bool QEncodeContent(XString& charset, const DataBuffer& data);
    bool BEncodeContent(XString& charset, const DataBuffer& data);
    bool DecodeContent(DataBuffer& out);
    bool DecodeEntities(XString& in, XString& out);

    // ---- value serialization ----
    bool serializeDb(const char* tag, DataBuffer& data);
    bool unserializeDb(const char* tag, DataBuffer& out);
    bool serializeSb(const char* tag, StringBuffer& sb);
    bool unserializeSb(const char* tag, StringBuffer& out);
    bool serializeInt(const char* tag, int value);
    bool unserializeInt(const char* tag, int& value);
    bool serializeBool(const char* tag, bool value);
    bool unserializeBool(const char* tag, bool& value);

    // ---- fields ----
    uint32_t m_xmlMagic;
    bool SortCaseInsensitive;
    TreeNode* m_tree;
    bool EmitXmlDecl;

private:
    // Takes two locks (one when both are the same) lower address first and
    // releases them in reverse order.
    class DocRef;
    class LockPair {
    public:
        LockPair(VornCritSec* a, VornCritSec* b);
        // The documents of the two nodes as they are once both locks are
        // held (a node another thread moves meanwhile is followed).
        LockPair(const DocRef& a, const DocRef& b);
        // b is a document the caller keeps alive.
        LockPair(const DocRef& a, VornCritSec* b);
        ~LockPair();
        LockPair(const LockPair&) = delete;
        LockPair& operator=(const LockPair&) = delete;

    private:
        void lockNodes(const TreeNode* a, const TreeNode* b, VornCritSec* fixedB);
        void enter(VornCritSec* a, VornCritSec* b);
        void leave();
        VornCritSec* m_first;
        VornCritSec* m_second;
    };

    // What docCs() returns: the current node's document, not locked yet.
    // Converted to a lock (as CritSecExitor takes it), it locks the
    // document the node is in at that moment and keeps a hold of its own
    // until the end of the statement, when the guard it was handed to holds
    // the lock. LockPair takes two of them in address order.
    class DocRef {
    public:
        explicit DocRef(const TreeNode* node) : m_node(node), m_held(nullptr) {}
        ~DocRef();
        DocRef(const DocRef&) = delete;
        DocRef& operator=(const DocRef&) = delete;
        operator VornCritSec*();
        const TreeNode* node() const { return m_node; }

    private:
        const TreeNode* m_node;
        VornCritSec* m_held;
    };

    // Holds the current node's document lock for a scope: the document the
    // node is in once the lock is held (nothing without one).
    class DocHold {
    public:
        explicit DocHold(const TreeNode* node);
        ~DocHold();
        DocHold(const DocHold&) = delete;
        DocHold& operator=(const DocHold&) = delete;

    private:
        VornCritSec* m_held;
    };

    // The current node's document (none when the node check fails).
    DocRef docCs() const;
    // Drops one reference on node under its document lock and deletes the
    // document, after leaving the lock, when no reference remains.
    static void releaseNode(TreeNode* node);
    // Cursor move: reference on target, drop the former node's. The caller
    // holds the document lock.
    bool moveTo(TreeNode* target);

    // A result node whose reference is already taken, with the settings the
    // result object copies from this one. Empty: no result.
    struct Pinned {
        TreeNode* node = nullptr;
        bool emitXmlDecl = true;
        bool sortCaseInsensitive = false;
    };
    // Caller holds this object's lock and target's document lock: takes
    // the result's reference on target (empty when target is null or dead).
    Pinned pin(TreeNode* target);
    // Caller holds no lock of this document: makes the object standing on
    // the pinned node (the new object's lock is first taken here); null
    // when there is no node, or when memory runs out (the reference is then
    // released, deleting a document nobody else stands in).
    static ClsXml* fromPinned(const Pinned& p);

    // Finds the child (or, with an attribute name, the breadth-first match
    // from the current node itself), pins it and detaches it; the former
    // document is deleted when no Xml object remains on it.
    Pinned pinExtracted(const char* tag, const char* attrName, const char* attrValue);

    // A result object allocated before any lock is taken, for methods that
    // create the node it will stand on (so nothing is created when memory
    // for the object is lacking). The object is deleted at scope exit,
    // after the locks declared later are left, unless bind handed it out.
    class Spare {
    public:
        Spare();
        ~Spare();
        Spare(const Spare&) = delete;
        Spare& operator=(const Spare&) = delete;
        bool ok() const { return m_obj != nullptr; }
        // Caller holds node's document lock; settings copied from owner.
        ClsXml* bind(const ClsXml& owner, TreeNode* node);

    private:
        ClsXml* m_obj;
    };
    // Puts this object on a new document with the given root tag, without
    // releasing the former node; false (m_tree unchanged) when it cannot.
    bool newDocument(const char* rootTag);
    // The node check of assert_m_tree (logged when log is not null), for a
    // caller that holds the object lock.
    bool checkTree(LogBase* log);
    // Releases the current node and stands on root, the root of a freshly
    // parsed document that nobody references yet.
    void adoptRoot(TreeNode* root);
};
