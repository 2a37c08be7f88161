#!/usr/bin/env python3
"""Writes the three public faces of one class from its table of members.

    python3 tools/gen_faces.py tools/faces/Log.faces      # write the files
    python3 tools/gen_faces.py --check tools/faces/*.faces  # 1 when stale
    python3 tools/gen_faces.py --lint tools/faces/*.faces   # 1 when a member has no // line

A table (tools/faces/<Name>.faces) names the class and lists its members:

    class Log                       # faces VnLog, VnLogW, VnoLog
    impl ClsLog frame/ClsLog.h      # implementation class and its header
    dir frame                       # output: src/frame/api, src/frame/objc
    doc One line for the top of each header (repeatable).
    uses Xml ClsXml xml/ClsXml.h    # another class used as obj:Xml
    // A comment line for the member that follows.
    prop bool VerboseThing          # get_/put_ in C++, a property in objc
    prop str Charset ro
    prop bytes ExtraData            # get_X(VnByteData&) / put_X(const VnByteData&); NSData
    prop date LastMod               # get_X(_SYSTEMTIME&) / put_X(const _SYSTEMTIME&), local time; NSDate
    method void Clear(str initialTag)
    method bool Send(str to, bytes data, int timeoutMs)
    method str GetName(int index)   # GetName(.., VnString&) and getName(..)
    method int Find(str name) fail=-1
    method str GetAttrValue(str name) short   # also attrValue(..)
    objc-empty-text                 # objc text properties: "" (not nil) without an object

Types: str, bool, int, int64, ulong (unsigned long / NSNumber; also a
property type), bytes
(const VnByteData& / NSData, read in place: the implementation takes a
const DataBuffer& that is the caller's own buffer, copied only when the
same VnByteData is also the call's bytes result), ownbytes (the same
argument for an implementation that takes over, edits or keeps its input:
it takes a DataBuffer& that is a copy of its own, wiped when freed), rawbytes (const unsigned char* / NSData; the
ulong argument after it is the count, which the objc face checks against
the NSData's length), date and dategmt (_SYSTEMTIME taken as local time
or GMT / NSDate), obj:<Name> (const Vn<Name>&), objref:<Name> (Vn<Name>&)
and objnull:<Name> (const Vn<Name>*, null passes nullptr / nil).
Results: void, bool, int, int64, str, bytes, date, dategmt, obj:<Name>,
answer (a bool that is an answer, not success), count (an int, -1 on a
missing object), count64 (the same as a long long / NSNumber
numberWithLongLong:), filetime (a _FILETIME out argument, the
implementation's VornFileTime copied into it whatever the call returned;
C++ only, so cpp-only), ulong (an unsigned long that is a value, not success:
0 on a missing object; NSNumber numberWithUnsignedLong: in objc) and u32
(as ulong, for 32-bit values such as CRCs: fail= sets the value on a
missing object, and objc makes the NSNumber with numberWithInt:, so values
from 2^31 read negative; also a read-only property type).

The implementation method takes XString& for str, const DataBuffer& for
bytes (DataBuffer& for ownbytes),
VornSysTime& for dates and Cls<Name>& for objects; str, bytes and date
results are a last out argument of the same type and the method returns
bool; object results are returned as a new Cls<Name>* (or null).

In the 8-bit face every method clears LastMethodSuccess first. A bool,
str, bytes or date result then stores the call's bool; an object result
stores true when an object came back; void stores true once its arguments
are converted; an int result with fail= stores (result != fail). An int
result without fail= leaves the flag to the implementation (neither clears
nor sets it); answer, count, count64 and ulong results clear it and leave it
false.
The wide face never writes it.

The generated member bodies are a few calls of the private helpers in
src/frame/FaceCalls.h (the C++ faces: the call's implementation with its
LastMethodSuccess rule, argument converters) and src/frame/VnoCalls.h (the
Objective-C face: Foundation results); the rules above live there once.
Vno<Name> derives from VnoObject (src/frame/objc), which carries the
members every face shares (stringWithUtf8:, the LastError renderings,
LastMethodSuccess, VerboseLogging, DebugLogFilePath, Version,
SaveLastError:) over the C++ face's VnMultiByteBase; the generated class
answers its cppBase with m_obj and adds only its own members.

Doc comments. Every header member gets a /// comment for doxygen: the
table's // lines before the member (what it does, the default of a
property, the values a property or argument takes; a "// ---- name ----"
line stays a plain section heading), followed by what the generator derives
from the member's kinds: the failure value of the result in each face (false
/ NO, null / nil, the fail= value, -1 for a count), who owns a returned
object (C++: the caller deletes the new Vn object; Objective-C: it is
autoreleased), which twin returns text from the result ring, and what the
Async twin returns. A member's twins (get_/put_, the lower-case and short
text forms, the Async twin) form one doxygen member group and share the
comment. --lint lists the members whose table gives no // line.

Further lines and options for classes with needs of their own:

    events                          # EventCallbackObject in all three faces
    events HttpProgress             # ... of a class's own callback class: VnHttpProgress(W)
                                    # with its bridges VnHttpCb(W) in src/<dir>, VnoHttpProgress
                                    # and MmHttpProgress in src/<dir>/objc
    prop str Accept twin=vn_accept  # the text twin under another name (also for str methods)
    method bool Wait(int ms) progress   # passes the callback bridge down
    method bool Load(str path) task-progress async   # without events: null from the face,
                                    # the task's event from the Async twin (so a cancel reaches it)
    prop int Count ro progress      # a getter that may talk to the peer: passes the bridge
                                    # down, makes no validity test, leaves LastMethodSuccess
    untested-props                  # int/bool properties skip the validity test
    wide-owns-callback              # VnXW(bool ownsCallback): deletes the callback
    wide-inject-checked             # VnXW::inject drops a damaged previous object
    inject-void                     # inject(void*) instead of inject(Cls<Name>*)
    ring-needs-impl                 # lower-case twins fail before taking a slot
    objc-number-defaults            # objc: 0 (count: -1), not nil, without an object
    no-objc                         # C++ faces only
    objc-direct                     # Vno<Name> derives straight from NSObject and declares
                                    # the shared members itself instead of taking VnoObject's
    objc-no-shared                  # with objc-direct: no shared members but stringWithUtf8:
    wide-release-checked            # VnXW's destructor forgets a damaged object
    method bool Append(str! text)   # str!: a null text fails the call unconverted
    method bool LoadTaskResult(objref:Task task) taskresult=kClsCodeX
    method bool Send(str to) async  # also SendAsync(..), a task of the call
    async-all                       # every method has its Async twin
    method void SetIV(rawbytes iv, ulong n) cpp-only   # no Objective-C selector
    prop str SizeStr ro cpp-only    # no Objective-C property
    objc-nil-date-epoch             # objc: a nil NSDate argument is 1970-01-01 00:00:00 GMT
                                    # instead of failing the call

    method obj:Bundle FetchAll(obj:StringArray ids) progress partial
                                    # an object result that may hold less than was asked:
                                    # the implementation takes a bool& complete (before
                                    # its progress event) and returns what it got; success
                                    # (LastMethodSuccess, TaskSuccess) is an object coming
                                    # back complete, and an incomplete one is still returned

"progress" makes the implementation method take a last ProgressEvent*: a
VnBaseCb (VnBaseCbW) bridge around the callback cell when one is set, else
null. "task-progress" is the same for a class without events: the face
passes null and only the Async twin's task event reaches the method.
"taskresult=" adopts the task's object result of that class code
(with a reference of its own) as the implementation; it neither tests this
face's tag nor writes LastMethodSuccess.

An Async twin takes the method's arguments without its output and returns
a new VnTask (VnTaskW; an autoreleased VnoTask) holding the call, or null
when the face has no implementation, a byte array has no buffer or memory
is exhausted. It records the arguments in the task (byte arrays as copies
of the task's own, wiped when freed, as the call outlives the caller's
buffer), names the task body
fn_<class>_<method in lower case>, gives the task a bridge around the
callback cell and logs a "<Method>Async" context with "Success.". The
bodies are generated in the 8-bit face's .cpp: each reads the arguments
back, runs the implementation method (with the task's progress event for
"progress" methods) and stores its result in the task. Twins take str,
bool, int, int64, ulong, bytes, ownbytes, obj: and objref: arguments; the task holds
an objref: argument's implementation object, so what the call writes into
it reaches the caller's object.
"""

import argparse
import os
import re
import sys
import textwrap

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCALARS = {"bool", "int", "int64", "ulong"}
ARG_TYPES = {"str", "bool", "int", "int64", "ulong", "bytes", "ownbytes", "rawbytes", "date", "dategmt"}
BYTES_ARGS = {"bytes", "ownbytes"}
RESULT_TYPES = {"void", "bool", "int", "int64", "str", "bytes", "date", "dategmt", "answer", "count", "count64",
                "filetime", "ulong", "u32"}
OBJ_PREFIXES = ("obj:", "objref:", "objnull:")


def obj_name(t):
    for p in OBJ_PREFIXES:
        if t.startswith(p):
            return t[len(p):]
    return None


class TableError(Exception):
    pass


# Table lines that switch on a behaviour of their own (see the docstring).
FLAG_LINES = {
    "events": "events",
    "untested-props": "untested_props",
    "wide-owns-callback": "wide_owns_callback",
    "wide-inject-checked": "wide_inject_checked",
    "inject-void": "inject_void",
    "ring-needs-impl": "ring_needs_impl",
    "objc-number-defaults": "objc_number_defaults",
    "no-objc": "no_objc",
    "objc-direct": "objc_direct",
    "objc-no-shared": "objc_no_shared",
    "wide-release-checked": "wide_release_checked",
    "async-all": "async_all",
    "objc-nil-date-epoch": "objc_nil_date_epoch",
}

ASYNC_ARG_TYPES = {"str", "bool", "int", "int64", "ulong", "bytes", "ownbytes"}


class Arg:
    def __init__(self, type_, name, required=False):
        self.type = type_
        self.name = name
        # str!: a null text fails the call before it is converted.
        self.required = required

    @property
    def obj(self):
        return obj_name(self.type)

    @property
    def cap(self):
        return self.name[0].upper() + self.name[1:]


class Member:
    def __init__(self, kind, type_, name, args=(), readonly=False, fail=None, doc=(), short=False,
                 progress=False, taskresult=None, async_=False, twin=None, cpp_only=False, partial=False):
        self.partial = partial
        self.twin = twin
        self.cpp_only = cpp_only
        self.async_ = async_
        self.progress = progress
        self.taskresult = taskresult
        self.kind = kind
        self.type = type_
        self.name = name
        self.args = list(args)
        self.readonly = readonly
        self.fail = fail
        self.doc = list(doc)
        self.short = short

    @property
    def obj(self):
        return self.type[4:] if self.type.startswith("obj:") else None

    @property
    def lower(self):
        if self.twin:
            return self.twin
        return self.name[0].lower() + self.name[1:]

    @property
    def shortname(self):
        """The twin without its leading "Get": GetAttrValue -> attrValue."""
        rest = self.name[3:]
        return rest[0].lower() + rest[1:]


class Table:
    def __init__(self, path):
        self.path = path
        self.name = None
        self.impl = None
        self.impl_header = None
        self.dir = None
        self.doc = []
        self.uses = {}
        self.members = []
        self.objc_empty_text = False
        self.events = False
        # The callback class of the events: Vn<name>, bridged by Vn<stem>Cb.
        self.progress_name = "BaseProgress"
        self.untested_props = False
        self.wide_owns_callback = False
        self.wide_inject_checked = False
        self.inject_void = False
        self.ring_needs_impl = False
        self.objc_number_defaults = False
        self.no_objc = False
        self.objc_direct = False
        self.objc_no_shared = False
        self.wide_release_checked = False
        self.async_all = False
        self.objc_nil_date_epoch = False
        self.parse()

    def parse(self):
        pending_doc = []
        with open(self.path, encoding="utf-8") as f:
            for lineno, raw in enumerate(f, 1):
                line = raw.strip()
                if not line or line.startswith("#"):
                    continue
                try:
                    if line.startswith("//"):
                        pending_doc.append(line[2:].strip())
                        continue
                    self.parse_line(line, pending_doc)
                    pending_doc = []
                except TableError as e:
                    raise TableError("%s:%d: %s" % (self.path, lineno, e))
        for what in ("name", "impl", "dir"):
            if getattr(self, what) is None:
                raise TableError("%s: missing '%s' line" % (self.path, "class" if what == "name" else what))
        for m in self.members:
            for t in [m.type] + [a.type for a in m.args]:
                o = obj_name(t)
                if o and o != self.name and o not in self.uses:
                    raise TableError("%s: %s uses %s without a 'uses' line" % (self.path, m.name, t))
            for i, a in enumerate(m.args):
                if a.type == "rawbytes" and (i + 1 >= len(m.args) or m.args[i + 1].type != "ulong"):
                    raise TableError("%s: %s: rawbytes must be followed by its ulong count" % (self.path, m.name))
            if m.progress == "task" and not (m.async_ or (self.async_all and not m.taskresult)):
                raise TableError("%s: %s: task-progress needs async" % (self.path, m.name))
            if m.progress is True and not self.events:
                raise TableError("%s: %s: progress needs an 'events' line" % (self.path, m.name))
            if m.type == "filetime" and not m.cpp_only:
                raise TableError("%s: %s: filetime results are cpp-only" % (self.path, m.name))
        for m in self.members:
            if self.async_all and m.kind == "method" and not m.taskresult:
                m.async_ = True
            if not m.async_:
                continue
            if m.type in ("date", "dategmt", "filetime", "count64"):
                raise TableError("%s: %s: no Async twin for %s results" % (self.path, m.name, m.type))
            for a in m.args:
                if a.type not in ASYNC_ARG_TYPES and not a.type.startswith(("obj:", "objref:")):
                    raise TableError("%s: %s: no Async twin takes %s" % (self.path, m.name, a.type))
        if self.wide_owns_callback and not self.events:
            raise TableError("%s: wide-owns-callback needs an 'events' line" % self.path)

    def parse_line(self, line, doc):
        word, _, rest = line.partition(" ")
        rest = rest.strip()
        if word == "class":
            self.name = rest
        elif word == "impl":
            parts = rest.split()
            if len(parts) != 2:
                raise TableError("impl takes a class and its header")
            self.impl, self.impl_header = parts
        elif word == "dir":
            self.dir = rest
        elif word == "doc":
            self.doc.append(rest)
        elif word == "objc-empty-text":
            self.objc_empty_text = True
        elif word == "events" and rest:
            if not re.match(r"^\w+Progress$", rest):
                raise TableError("events names a callback class <Name>Progress")
            self.events = True
            self.progress_name = rest
        elif word in FLAG_LINES:
            setattr(self, FLAG_LINES[word], True)
        elif word == "uses":
            parts = rest.split()
            if len(parts) != 3:
                raise TableError("uses takes a name, its Cls class and its header")
            self.uses[parts[0]] = (parts[1], parts[2])
        elif word == "prop":
            parts = rest.split()
            twin = None
            progress = False
            cpp_only = False
            if parts and parts[-1] == "cpp-only":
                cpp_only = True
                parts.pop()
            if parts and parts[-1] == "progress":
                progress = True
                parts.pop()
            if parts and parts[-1].startswith("twin="):
                twin = parts.pop().partition("=")[2]
            if len(parts) not in (2, 3) or (len(parts) == 3 and parts[2] != "ro"):
                raise TableError("prop takes a type, a name and optionally ro and twin=")
            if parts[0] not in ("str", "bool", "int", "int64", "ulong", "u32", "bytes", "date"):
                raise TableError("property type %s is not supported" % parts[0])
            if twin and parts[0] != "str":
                raise TableError("twin= applies to text properties")
            if parts[0] == "u32" and len(parts) != 3:
                raise TableError("u32 properties are read-only")
            if progress and (parts[0] not in ("bool", "int") or len(parts) != 3):
                raise TableError("progress applies to read-only bool and int properties")
            self.members.append(Member("prop", parts[0], parts[1], readonly=len(parts) == 3, doc=doc, twin=twin,
                                       progress=progress, cpp_only=cpp_only))
        elif word == "method":
            m = re.match(r"^(\S+)\s+(\w+)\((.*)\)\s*(.*)$", rest)
            if not m:
                raise TableError("method takes: result Name(type arg, ...) [fail=V]")
            result, name, arglist, opts = m.groups()
            if result not in RESULT_TYPES and not result.startswith("obj:"):
                raise TableError("unknown result type %s" % result)
            args = []
            for a in filter(None, (x.strip() for x in arglist.split(","))):
                parts = a.split()
                if len(parts) != 2:
                    raise TableError("argument '%s' is not 'type name'" % a)
                if parts[0] == "str!":
                    args.append(Arg("str", parts[1], required=True))
                    continue
                if parts[0] not in ARG_TYPES and not obj_name(parts[0]):
                    raise TableError("unknown argument type %s" % parts[0])
                args.append(Arg(parts[0], parts[1]))
            fail = None
            short = False
            progress = False
            taskresult = None
            async_ = False
            cpp_only = False
            twin = None
            partial = False
            for opt in opts.split():
                if opt == "partial":
                    if not result.startswith("obj:"):
                        raise TableError("partial applies to object results")
                    partial = True
                    continue
                if opt.startswith("twin="):
                    if result != "str":
                        raise TableError("twin= applies to text results")
                    twin = opt.partition("=")[2]
                    continue
                if opt == "async":
                    async_ = True
                    continue
                if opt == "cpp-only":
                    cpp_only = True
                    continue
                if opt == "progress":
                    progress = True
                    continue
                if opt == "task-progress":
                    progress = "task"
                    continue
                if opt.startswith("taskresult="):
                    if result != "bool" or len(args) != 1 or args[0].type != "objref:Task":
                        raise TableError("taskresult applies to bool Name(objref:Task task)")
                    taskresult = opt.partition("=")[2]
                    continue
                if opt == "short":
                    if result != "str" or not re.match(r"^Get[A-Z]", name):
                        raise TableError("short applies to text results of Get... methods")
                    short = True
                    continue
                key, _, value = opt.partition("=")
                if key != "fail" or not value:
                    raise TableError("unknown option %s" % opt)
                if result not in ("int", "int64", "u32"):
                    raise TableError("fail= applies to integer results")
                fail = value
            self.members.append(Member("method", result, name, args, fail=fail, doc=doc, short=short,
                                       progress=progress, taskresult=taskresult, async_=async_,
                                       twin=twin, cpp_only=cpp_only, partial=partial))
        else:
            raise TableError("unknown line kind '%s'" % word)

    @property
    def has_async(self):
        return any(m.async_ for m in self.members)

    def cls_of(self, name):
        return self.impl if name == self.name else self.uses[name][0]

    def header_of(self, name):
        return self.impl_header if name == self.name else self.uses[name][1]


# Doc comments are wrapped to this many columns.
DOC_WIDTH = 100

BANNER = "// Generated by tools/gen_faces.py from %s; edit the table, not this file.\n"


def banner(table):
    return BANNER % os.path.relpath(table.path, REPO)


# ---------------------------------------------------------------------------
# C++ faces (wide: the W twin)

def cpp_scalar(t):
    return {"bool": "bool", "int": "int", "int64": "long long", "ulong": "unsigned long", "u32": "unsigned long"}[t]


def cpp_arg_decl(table, a, wide):
    if a.type == "str":
        return "const %s* %s" % ("wchar_t" if wide else "char", a.name)
    if a.type in SCALARS:
        return "%s %s" % (cpp_scalar(a.type), a.name)
    if a.type in BYTES_ARGS:
        return "const VnByteData& %s" % a.name
    if a.type == "rawbytes":
        return "const unsigned char* %s" % a.name
    if a.type in ("date", "dategmt"):
        return "_SYSTEMTIME& %s" % a.name
    face = "Vn%s%s" % (a.obj, "W" if wide else "")
    if a.type.startswith("objnull:"):
        return "const %s* %s" % (face, a.name)
    if a.type.startswith("objref:"):
        return "%s& %s" % (face, a.name)
    return "const %s& %s" % (face, a.name)


def out_decl(m):
    return {"str": "VnString& outStr", "bytes": "VnByteData& outBytes",
            "date": "_SYSTEMTIME& outSysTime", "dategmt": "_SYSTEMTIME& outSysTime",
            "filetime": "_FILETIME& outFileTime"}[m.type]


def cpp_result_type(m, wide):
    if m.type in ("void", "bool"):
        return m.type
    if m.type == "answer":
        return "bool"
    if m.type == "count":
        return "int"
    if m.type == "count64":
        return "long long"
    if m.type in ("int", "int64", "ulong", "u32"):
        return cpp_scalar(m.type)
    if m.obj:
        return "Vn%s%s*" % (m.obj, "W" if wide else "")
    return "bool"


def failure_value(m):
    if m.type == "void":
        return ""
    if m.obj:
        return " nullptr"
    if m.type in ("int", "int64"):
        return " " + (m.fail if m.fail is not None else "0")
    if m.type == "ulong":
        return " 0"
    if m.type == "u32":
        return " " + (m.fail if m.fail is not None else "0")
    if m.type in ("count", "count64"):
        return " -1"
    return " false"


def upper_params(table, m, wide):
    params = [cpp_arg_decl(table, a, wide) for a in m.args]
    if m.type in ("str", "bytes", "date", "dategmt", "filetime"):
        params.append(out_decl(m))
    return ", ".join(params)


def lower_params(table, m, wide):
    return ", ".join(cpp_arg_decl(table, a, wide) for a in m.args)


def face_name(table, wide):
    return "Vn%s%s" % (table.name, "W" if wide else "")


def is_heading(line):
    """A '---- editing ----' line names a section; it documents no member."""
    return bool(re.match(r"^-{3,}\s.*\s-{3,}$", line))


def doc_lines(lines, indent="    "):
    """Doc comments (///) for doxygen; section headings stay plain comments."""
    out = []
    for l in lines:
        if is_heading(l):
            out.append("%s// %s\n" % (indent, l))
        elif not l:
            out.append("%s///\n" % indent)
        else:
            for part in textwrap.wrap(l, DOC_WIDTH - len(indent) - 4, break_on_hyphens=False):
                out.append("%s/// %s\n" % (indent, part))
    return "".join(out)


def member_doc(m):
    return [l for l in m.doc if not is_heading(l)]


def member_headings(m):
    return [l for l in m.doc if is_heading(l)]


def documented(out, indent, doc, decls):
    """One member's declarations under its doc; doxygen hands the doc of
    the first declaration of a group (///@{ .. ///@}) to its twins."""
    if len(decls) > 1:
        out.append("%s///@{\n" % indent)
    out.append(doc_lines(doc, indent))
    out.extend(decls)
    if len(decls) > 1:
        out.append("%s///@}\n" % indent)


def class_doc(table, face, kind):
    """The class comment: the table's doc lines and which face this is."""
    lines = list(table.doc) or ["The %s class." % table.name]
    lines[0] = "@brief " + lines[0]
    n = table.name
    faces = {
        "8bit": "This is the 8-bit face: const char* text is UTF-8, or the process ANSI code page when Utf8 is "
                "false. Vn%sW is the wide face, Vno%s the Objective-C face." % (n, n),
        "wide": "This is the wide face: const wchar_t* text. Vn%s is the 8-bit face, Vno%s the Objective-C "
                "face; this face leaves LastMethodSuccess to the implementation." % (n, n),
        "objc": "This is the Objective-C face over Vn%s: NSString text, NSData bytes, NSNumber integers, "
                "NSDate dates; a failed call returns nil or NO." % n,
    }
    if kind == "objc" and table.no_objc:
        return ""
    lines += ["", faces[kind]]
    if kind == "objc" and not table.objc_direct:
        lines.append("The members every face shares (stringWithUtf8:, the LastError renderings, "
                     "LastMethodSuccess, VerboseLogging, DebugLogFilePath, Version, SaveLastError:) are "
                     "those of its base VnoObject.")
    if kind != "objc":
        lines += ["A lower-case twin of a text member (x() beside get_X, m() beside M) returns text from a "
                  "ring of ten result strings of this object: it stays valid for the next ten such calls."]
    return doc_lines(lines, "")


def cpp_member_derived(table, m, wide):
    """What follows from a member's types: failure values, ownership, twins."""
    d = []
    w = "W" if wide else ""
    if m.kind == "prop":
        if m.type == "str":
            d.append("get_%s fills outStr; %s() returns the text from the result ring." % (m.name, m.lower))
        if m.readonly:
            d.append("Read-only.")
        if m.progress:
            d.append("Events go to EventCallbackObject.")
        return d
    t = m.type
    if t == "bool":
        d.append("Returns false on failure (LastErrorText tells why).")
    elif t == "str":
        twins = "%s()" % m.lower
        if m.short:
            twins += " (or %s())" % m.shortname
        d.append("Fills outStr and returns true; false on failure. %s returns the text from the result ring, "
                 "null on failure." % twins)
    elif t == "bytes":
        d.append("Puts the bytes into outBytes and returns true; false on failure.")
    elif t in ("date", "dategmt"):
        d.append("Fills outSysTime (%s) and returns true; false on failure."
                 % ("local time" if t == "date" else "UTC"))
    elif t in ("int", "int64") and m.fail is not None:
        d.append("Returns %s on failure." % m.fail)
    elif t in ("count", "count64"):
        d.append("Returns -1 on failure; LastMethodSuccess stays false.")
    elif t == "filetime":
        d.append("Fills outFileTime (UTC) and returns true; false on failure, when outFileTime holds what the "
                 "call left (1970-01-01 when it found nothing).")
    elif t == "answer":
        d.append("An answer, not a success flag: false also on failure; LastMethodSuccess stays false.")
    elif t in ("ulong", "u32"):
        d.append("A value, not a success flag: %s also on failure; LastMethodSuccess stays false."
                 % (m.fail if m.fail is not None else "0"))
    elif m.obj and m.partial:
        flags = [] if wide else ["LastMethodSuccess"]
        if m.async_:
            flags.append("the Async twin's TaskSuccess")
        d.append("Returns a new Vn%s%s that the caller deletes, or null on failure; when part of what was asked "
                 "could not be had, it holds the rest%s and LastErrorText names each item left out."
                 % (m.obj, w, ", %s %s false," % (" and ".join(flags), "are" if len(flags) > 1 else "is")
                    if flags else ""))
    elif m.obj:
        d.append("Returns a new Vn%s%s that the caller deletes, or null on failure." % (m.obj, w))
    if m.progress == "task":
        d.append("Cancelling the task of %sAsync stops it early." % m.name)
    elif m.progress:
        d.append("Events go to EventCallbackObject.")
    if m.async_:
        d.append("%sAsync runs it as a new %s, which the caller deletes (null on failure)."
                 % (m.name, task_face(wide)))
    return d


def cpp_member_decls(table, m, wide):
    ch = "wchar_t" if wide else "char"
    decls = []
    if m.kind == "prop":
        if m.type == "str":
            decls.append("    void get_%s(VnString& outStr);\n" % m.name)
            decls.append("    const %s* %s();\n" % (ch, m.lower))
            if not m.readonly:
                decls.append("    void put_%s(const %s* newVal);\n" % (m.name, ch))
        elif m.type in ("bytes", "date"):
            t = "VnByteData" if m.type == "bytes" else "_SYSTEMTIME"
            decls.append("    void get_%s(%s& %s);\n" % (m.name, t, "outBytes" if m.type == "bytes" else "outSysTime"))
            if not m.readonly:
                decls.append("    void put_%s(const %s& newVal);\n" % (m.name, t))
        else:
            t = cpp_scalar(m.type)
            decls.append("    %s get_%s();\n" % (t, m.name))
            if not m.readonly:
                decls.append("    void put_%s(%s newVal);\n" % (m.name, t))
        return decls
    decls.append("    %s %s(%s);\n" % (cpp_result_type(m, wide), m.name, upper_params(table, m, wide)))
    if m.type == "str":
        decls.append("    const %s* %s(%s);\n" % (ch, m.lower, lower_params(table, m, wide)))
        if m.short:
            decls.append("    const %s* %s(%s);\n" % (ch, m.shortname, lower_params(table, m, wide)))
    if m.async_:
        decls.append("    %s* %sAsync(%s);\n" % (task_face(wide), m.name, lower_params(table, m, wide)))
    return decls


def cpp_header(table, wide):
    cls = face_name(table, wide)
    base = "VnWideCharBase" if wide else "VnMultiByteBase"
    out = [banner(table)]
    out.append("#pragma once\n\n#include \"%s.h\"\n\n" % base)
    fwd = {"VnString", "VnByteData", table.impl}
    objs = set()
    dates = False
    filetimes = False
    for m in table.members:
        for t in [m.type] + [a.type for a in m.args]:
            if obj_name(t):
                objs.add(obj_name(t))
            if t in ("date", "dategmt"):
                dates = True
            if t == "filetime":
                filetimes = True
    if dates:
        out.append("struct _SYSTEMTIME;\n")
    if filetimes:
        out.append("struct _FILETIME;\n")
    if table.events:
        fwd.add(progress_class(table, wide))
    if table.has_async:
        fwd.add(task_face(wide))
    for name in sorted(fwd):
        out.append("class %s;\n" % name)
    for name in sorted(objs):
        if name != table.name:
            out.append("class Vn%s%s;\n" % (name, "W" if wide else ""))
    out.append("\n")
    out.append(class_doc(table, cls, "wide" if wide else "8bit"))
    out.append("class VORN_EXPORT %s : public %s {\npublic:\n" % (cls, base))
    owns = wide and table.wide_owns_callback
    out.append("    /// A new object with its own implementation; when that cannot be created, every call fails.\n")
    out.append("    %s();\n" % cls)
    if owns:
        out.append("    /// ownsCallback: the destructor also deletes the callback object.\n")
        out.append("    explicit %s(bool ownsCallback);\n" % cls)
    out.append("    /// Releases this object's reference to its implementation.\n")
    out.append("    ~%s() override;\n\n" % cls)
    documented(out, "    ", ["A new object on the heap, which the caller deletes; null when memory is exhausted."],
               ["    static %s* createNew();\n" % cls] +
               (["    static %s* createNew(bool ownsCallback);\n" % cls] if owns else []))
    if wide and table.wide_inject_checked:
        out.append("    /// Adopts impl and the reference that comes with it; a damaged previous\n"
                   "    /// implementation is dropped, not released.\n")
    else:
        out.append("    /// Adopts impl and the reference that comes with it.\n")
    out.append("    void inject(%s* impl);\n" % ("void" if table.inject_void else table.impl))
    if table.events:
        out.append("\n    /// The application's callback object (not owned); null when none is set or it has been\n"
                   "    /// destroyed.\n")
        out.append("    %s* get_EventCallbackObject() const;\n" % progress_class(table, wide))
        out.append("    /// Sets the callback object that receives this object's events; null stops them.\n"
                   "    /// The face keeps a reference to the object's cell, not the object.\n")
        out.append("    void put_EventCallbackObject(%s* progress);\n" % progress_class(table, wide))
    for m in table.members:
        out.append("\n")
        for h in member_headings(m):
            out.append("    // %s\n" % h)
        documented(out, "    ", member_doc(m) + cpp_member_derived(table, m, wide), cpp_member_decls(table, m, wide))
    out.append("\n    ///@{\n    /// Copying is not offered: pass the object by reference.\n")
    out.append("    %s(const %s&) = delete;\n    %s& operator=(const %s&) = delete;\n    ///@}\n"
               % (cls, cls, cls, cls))
    if owns:
        out.append("\nprivate:\n    bool m_ownsCallback;\n")
    out.append("};\n")
    return "".join(out)


def impl_expr(table):
    return "static_cast<%s*>(callImpl())" % table.impl


def progress_class(table, wide):
    return "Vn%s%s" % (table.progress_name, "W" if wide else "")


def bridge_class(table, wide):
    return "Vn%sCb%s" % (table.progress_name[:-len("Progress")], "W" if wide else "")


def bridge_header(table, wide):
    d = "frame" if table.progress_name == "BaseProgress" else table.dir
    return "%s/%s.h" % (d, bridge_class(table, wide))


def text_arg(name, wide):
    return "TextArg(%s)" % name if wide else "TextArg(%s, m_utf8)" % name


def convert_args(table, m, wide):
    """Converters for the arguments: returns (local lines, guards, call arguments).

    Text and date arguments convert inside the call expression; byte arrays
    and objects are locals, each a guard that fails the call when missing."""
    lines, guards, call = [], [], []
    guards += [a.name for a in m.args if a.required]
    for a in m.args:
        if a.type == "str":
            call.append(text_arg(a.name, wide))
        elif a.type in SCALARS or a.type == "rawbytes":
            call.append(a.name)
        elif a.type == "bytes":
            # Read in place; from a copy only when it is the output as well.
            also_out = ", outBytes" if m.type == "bytes" else ""
            lines.append("    BytesIn b%s(%s%s);\n" % (a.cap, a.name, also_out))
            guards.append("b" + a.cap)
            call.append("b" + a.cap)
        elif a.type == "ownbytes":
            lines.append("    BytesOwn b%s(%s);\n" % (a.cap, a.name))
            guards.append("b" + a.cap)
            call.append("b" + a.cap)
        elif a.type in ("date", "dategmt"):
            call.append("DateArg(%s, %s)" % (a.name, "true" if a.type == "date" else "false"))
        else:
            call.append(None)
    # Object arguments last: each stays referenced for the length of the call.
    for i, a in enumerate(m.args):
        if a.obj:
            lines.append("    ObjArg o%s(%s);\n" % (a.cap, a.name))
            guards.append("o" + a.cap)
            how = "ptr" if a.type.startswith("objnull:") else "ref"
            call[i] = "o%s.%s<%s>()" % (a.cap, how, table.cls_of(a.obj))
    return "".join(lines), guards, call


def cpp_method(table, m, wide):
    cls = face_name(table, wide)
    fail = failure_value(m)
    body = []
    body.append("%s %s::%s(%s)\n{\n" % (cpp_result_type(m, wide), cls, m.name, upper_params(table, m, wide)))
    if m.taskresult:
        return "".join(body) + task_result_body(table, m)
    # An integer result without a failure value says nothing of success, so
    # the flag stays as the implementation leaves it.
    silent_int = m.type in ("int", "int64") and m.fail is None
    rule = "QuietCall" if wide or silent_int else "FlagCall"
    body.append("    %s<%s> c(callImpl());\n" % (rule, table.impl))
    conv, guards, call = convert_args(table, m, wide)
    body.append(conv)
    if m.type == "str":
        call.append("TextOut(outStr)")
    elif m.type == "bytes":
        body.append("    BytesArg bOut(outBytes);\n")
        guards.append("bOut")
        call.append("bOut")
    elif m.type in ("date", "dategmt"):
        body.append("    DateOut stOut(outSysTime, %s);\n" % ("true" if m.type == "date" else "false"))
        call.append("stOut")
    elif m.type == "filetime":
        body.append("    FileTimeOut ftOut(outFileTime);\n")
        call.append("ftOut")
    if m.partial:
        body.append("    bool complete = false;\n")
        call.append("complete")
    if m.progress == "task":
        # No callback object to bridge: only the Async twin passes an event.
        call.append("nullptr")
    elif m.progress:
        # The bridge goes down only while a callback object is set; it is the
        # implementation method's last argument.
        body.append("    %s ev(m_eventCallback);\n" % bridge_class(table, wide))
        call.append("m_eventCallback ? &ev : nullptr")
    callexpr = "c->%s(%s)" % (m.name, ", ".join(call))
    if m.type == "void":
        body.append("    if (%s)\n        return;\n" % " || ".join("!" + g for g in ["c"] + guards))
        body.append("    c.succeed();\n    %s;\n}\n" % callexpr)
        return "".join(body) + lower_twins(table, m, wide) + async_twin(table, m, wide)
    if m.obj:
        rface = "Vn%s%s" % (m.obj, "W" if wide else "")
        utf8 = "" if wide else ", get_Utf8()"
        if m.partial:
            result = "c.partial<%s>(%s, complete%s)" % (rface, callexpr, utf8)
        else:
            result = "c.face<%s>(%s%s)" % (rface, callexpr, utf8)
    elif m.type in ("answer", "count", "count64", "ulong", "u32") or silent_int:
        # An answer or a count is not a success: the flag stays false.
        result = callexpr
    elif m.type in ("int", "int64"):
        result = "c.okUnless(%s, %s)" % (callexpr, m.fail)
    elif m.type in ("date", "dategmt"):
        result = "c.ok(stOut.back(%s))" % callexpr
    else:
        result = "c.ok(%s)" % callexpr
    cond = " && ".join(["c"] + guards)
    if len(guards) > 0:
        cond = "(%s)" % cond
    body.append("    return %s ? %s :%s;\n}\n" % (cond, result, fail))
    return "".join(body) + lower_twins(table, m, wide) + async_twin(table, m, wide)


def lower_twins(table, m, wide):
    """The const char* (const wchar_t*) twins of a text result, from the ring."""
    cls = face_name(table, wide)
    body = []
    if m.type == "str":
        ch = "wchar_t" if wide else "char"
        names = ", ".join(a.name for a in m.args)
        body.append("\nconst %s* %s::%s(%s)\n{\n" % (ch, cls, m.lower, lower_params(table, m, wide)))
        body.append(ring_guard(table))
        body.append("    VnString* s = nextResultString();\n")
        body.append("    return (s && %s(%s*s)) ? %s(s) : nullptr;\n}\n"
                    % (m.name, names + ", " if names else "", "rtnWideString" if wide else "rtnMbString"))
        if m.short:
            body.append("\nconst %s* %s::%s(%s)\n{\n    return %s(%s);\n}\n"
                        % (ch, cls, m.shortname, lower_params(table, m, wide), m.lower, names))
    return "".join(body)


def task_face(wide):
    return "VnTaskW" if wide else "VnTask"


def task_body_name(table, m):
    return "fn_%s_%s" % (table.name.lower(), m.name.lower())


def async_twin(table, m, wide):
    """NameAsync: the call's arguments recorded in a new loaded task."""
    if not m.async_:
        return ""
    cls = face_name(table, wide)
    w = "W" if wide else ""
    out = ["\n%s* %s::%sAsync(%s)\n{\n" % (task_face(wide), cls, m.name, lower_params(table, m, wide))]
    out.append("    ClsBase* impl = callImpl();\n")
    guards = ["impl"]
    pushes = []
    for a in m.args:
        if a.type == "str":
            pushes.append("task->pushStringArgW(%s)" % a.name if wide
                          else "task->pushStringArg(%s, m_utf8)" % a.name)
        elif a.type in BYTES_ARGS:
            # The task outlives the caller's buffer: it keeps a copy.
            out.append("    BytesIn b%s(%s);\n" % (a.cap, a.name))
            guards.append("b" + a.cap)
            pushes.append("task->pushBinaryArg_copy(b%s)" % a.cap)
        elif a.type in SCALARS:
            kind = {"bool": "Bool", "int": "Int", "int64": "Int64", "ulong": "ULong"}[a.type]
            pushes.append("task->push%sArg(%s)" % (kind, a.name))
        else:
            out.append("    ObjArg o%s(%s);\n" % (a.cap, a.name))
            guards.append("o" + a.cap)
            pushes.append("task->pushObjectArg(o%s.ptr<%s>())" % (a.cap, table.cls_of(a.obj)))
    out.append("    if (%s)\n        return nullptr;\n" % " || ".join("!" + g for g in guards))
    out.append("    ClsTask* task = newTask%s(m_eventCallback);\n    if (!task)\n        return nullptr;\n" % w)
    if pushes:
        out.append("    if (%s)\n        return dropTask%s(task);\n" % ("\n        || ".join("!" + p for p in pushes), w))
    out.append("    task->setTaskFunction(impl, %s);\n" % task_body_name(table, m))
    utf8 = "" if wide else ", m_utf8"
    out.append("    return loadedTask%s(task, impl, \"%sAsync\"%s);\n}\n" % (w, m.name, utf8))
    return "".join(out)


def async_helpers(table, wide):
    """File-local steps every Async twin of one face shares."""
    w = "W" if wide else ""
    tf = task_face(wide)
    out = ["namespace {\n\n"]
    out.append("// A new task whose progress event reaches the application's callback\n"
               "// object from the pool thread; null when memory is exhausted.\n")
    out.append("ClsTask* newTask%s(_vnWeakPtr* cell)\n{\n    ClsTask* task = ClsTask::createNewCls();\n" % w)
    out.append("    if (task)\n        task->setAppProgressEvent(%s::createNewObject(cell));\n" % bridge_class(table, wide))
    out.append("    return task;\n}\n\n")
    out.append("%s* dropTask%s(ClsTask* task)\n{\n    task->deleteSelf();\n    return nullptr;\n}\n\n" % (tf, w))
    out.append("// The loaded task in a new public face; the twin's own call is recorded as\n"
               "// a success on the implementation object.\n")
    if wide:
        out.append("%s* loadedTask%s(ClsTask* task, ClsBase* impl, const char* name)\n{\n" % (tf, w))
    else:
        out.append("%s* loadedTask(ClsTask* task, ClsBase* impl, const char* name, bool utf8)\n{\n" % tf)
    out.append("    %s* face = %s::createNew();\n    if (!face)\n        return dropTask%s(task);\n" % (tf, tf, w))
    if not wide:
        out.append("    face->put_Utf8(utf8);\n")
    out.append("    face->inject(task);\n    impl->injectStatus(name, true);\n    return face;\n}\n\n")
    out.append("}  // namespace\n\n")
    return "".join(out)


def task_body_decls(table):
    out = ["// Task bodies of the Async twins, run on a pool thread.\n"]
    for m in table.members:
        if m.async_:
            out.append("bool %s(ClsBase* obj, ClsTask* task);\n" % task_body_name(table, m))
    return "".join(out) + "\n"


def task_body(table, m):
    """fn_<class>_<method>: the recorded call run with the task's progress event."""
    out = ["bool %s(ClsBase* obj, ClsTask* task)\n{\n" % task_body_name(table, m)]
    out.append("    if (!obj || !task || !obj->isValidCls() || !task->isValidCls())\n        return false;\n")
    out.append("    %s* impl = static_cast<%s*>(obj);\n" % (table.impl, table.impl))
    call = []
    for i, a in enumerate(m.args):
        if a.type == "str":
            out.append("    XString %s;\n    task->getStringArg(%d, %s);\n" % (a.name, i, a.name))
            call.append(a.name)
        elif a.type in BYTES_ARGS:
            out.append("    DataBuffer %s;\n    task->getBinaryArg(%d, %s);\n" % (a.name, i, a.name))
            call.append(a.name)
        elif a.type in SCALARS:
            kind = {"bool": "Bool", "int": "Int", "int64": "Int64", "ulong": "ULong"}[a.type]
            call.append("task->get%sArg(%d)" % (kind, i))
        else:
            cls = table.cls_of(a.obj)
            out.append("    %s* %s = static_cast<%s*>(task->getObjectArg(%d));\n    if (!%s)\n        return false;\n"
                       % (cls, a.name, cls, i, a.name))
            call.append("*" + a.name)
    if m.type == "str":
        out.append("    XString out;\n")
        call.append("out")
    elif m.type == "bytes":
        out.append("    DataBuffer out;\n")
        call.append("out")
    if m.partial:
        out.append("    bool complete = false;\n")
        call.append("complete")
    if m.progress:
        call.append("task->getTaskProgressEvent()")
    expr = "impl->%s(%s)" % (m.name, ", ".join(call))
    if m.type == "void":
        out.append("    %s;\n" % expr)
    elif m.type == "bool":
        out.append("    task->setBoolStatusResult(%s);\n" % expr)
    elif m.type == "answer":
        out.append("    task->setBoolResult(%s);\n" % expr)
    elif m.type == "count":
        # A count of -1 is the method's failure: the task records it as such
        # rather than reading the caller's flag, which the method never set.
        out.append("    task->setIntStatusResult(%s);\n" % expr)
    elif m.type == "int" and m.fail is not None:
        out.append("    const int result = %s;\n    task->setIntStatusResult(result, result != %s);\n" % (expr, m.fail))
    elif m.type == "int":
        out.append("    task->setIntResult(%s);\n" % expr)
    elif m.type == "int64":
        out.append("    task->setInt64Result(%s);\n" % expr)
    elif m.type == "ulong":
        out.append("    task->setULongResult(%s);\n" % expr)
    elif m.type == "u32":
        out.append("    task->setIntResult(static_cast<int>(%s));\n" % expr)
    elif m.type == "str":
        out.append("    bool ok = %s;\n    task->setStringResult(ok, out);\n" % expr)
    elif m.type == "bytes":
        out.append("    bool ok = %s;\n    task->setBinaryResult(ok, out);\n" % expr)
    else:
        # The task takes a reference of its own; the method's is let go.
        out.append("    %s* result = %s;\n    task->setObjectResult(result%s);\n"
                   % (table.cls_of(m.obj), expr, ", complete" if m.partial else ""))
        out.append("    if (result)\n        result->deleteSelf();\n")
    out.append("    return true;\n}\n")
    return "".join(out)


def ring_guard(table):
    return "    if (!callImpl())\n        return nullptr;\n" if table.ring_needs_impl else ""


def task_result_body(table, m):
    a = m.args[0]
    return "    return adoptTaskResult(%s.getImpl(), %s);\n}\n" % (a.name, m.taskresult)


def lifecycle_source(table, wide):
    """Constructors, destructor, createNew and inject."""
    cls = face_name(table, wide)
    out = []
    if wide and table.wide_owns_callback:
        for params, init in (("", "false"), ("bool ownsCallback", "ownsCallback")):
            out.append("%s::%s(%s) : m_ownsCallback(%s)\n{\n    attachImpl(%s::createNewCls());\n}\n\n"
                       % (cls, cls, params, init, table.impl))
        out.append("%s::~%s()\n{\n    if (m_ownsCallback)\n        delete static_cast<%s*>(detachCallbackObject());\n}\n\n"
                   % (cls, cls, progress_class(table, wide)))
        out.append("%s* %s::createNew()\n{\n    return new (std::nothrow) %s();\n}\n\n" % (cls, cls, cls))
        out.append("%s* %s::createNew(bool ownsCallback)\n{\n    return new (std::nothrow) %s(ownsCallback);\n}\n\n"
                   % (cls, cls, cls))
    else:
        out.append("%s::%s()\n{\n    attachImpl(%s::createNewCls());\n}\n\n" % (cls, cls, table.impl))
        if wide and table.wide_release_checked:
            out.append("// A damaged implementation cannot be trusted to release itself: forget it.\n")
            out.append("%s::~%s()\n{\n    forgetDamagedImpl();\n}\n\n" % (cls, cls))
        else:
            out.append("%s::~%s() {}\n\n" % (cls, cls))
        out.append("%s* %s::createNew()\n{\n    return new (std::nothrow) %s();\n}\n\n" % (cls, cls, cls))
    param = "void* impl" if table.inject_void else "%s* impl" % table.impl
    arg = "static_cast<%s*>(impl)" % table.impl if table.inject_void else "impl"
    if wide and table.wide_inject_checked:
        out.append("void %s::inject(%s)\n{\n    if (!impl || impl == m_impl)\n        return;\n" % (cls, param))
        out.append("    // A damaged object cannot be trusted to release itself: forget it.\n")
        out.append("    forgetDamagedImpl();\n    injectImpl(%s);\n}\n" % arg)
    elif table.inject_void:
        out.append("void %s::inject(void* impl)\n{\n    injectImpl(static_cast<%s*>(impl));\n}\n"
                   % (cls, table.impl))
    else:
        out.append("void %s::inject(%s* impl)\n{\n    injectImpl(impl);\n}\n" % (cls, table.impl))
    if table.events:
        pc = progress_class(table, wide)
        out.append("\n%s* %s::get_EventCallbackObject() const\n{\n" % (pc, cls))
        out.append("    return callbackObject<%s>(m_eventCallback);\n}\n" % pc)
        out.append("\nvoid %s::put_EventCallbackObject(%s* progress)\n{\n" % (cls, pc))
        out.append("    setEventCallbackCell(progress ? progress->getProgressImpl() : nullptr);\n}\n")
    return "".join(out)


def cpp_prop(table, m, wide):
    cls = face_name(table, wide)
    ch = "wchar_t" if wide else "char"
    out = []
    if m.type == "str":
        out.append("void %s::get_%s(VnString& outStr)\n{\n" % (cls, m.name))
        out.append("    QuietCall<%s> c(callImpl());\n    if (c)\n" % table.impl)
        out.append("        c->get_%s(TextOut(outStr));\n}\n\n" % m.name)
        out.append("const %s* %s::%s()\n{\n" % (ch, cls, m.lower))
        out.append(ring_guard(table))
        out.append("    VnString* s = nextResultString();\n    if (s)\n        get_%s(*s);\n" % m.name)
        out.append("    return %s(s);\n}\n" % ("rtnWideString" if wide else "rtnMbString"))
        if not m.readonly:
            out.append("\nvoid %s::put_%s(const %s* newVal)\n{\n" % (cls, m.name, ch))
            out.append("    QuietCall<%s> c(callImpl());\n    if (c)\n" % table.impl)
            out.append("        c->put_%s(%s);\n}\n" % (m.name, text_arg("newVal", wide)))
    elif m.type in ("bytes", "date"):
        # Byte and date properties forward like the scalar ones.
        expr = ("static_cast<%s*>(m_impl)" % table.impl) if table.untested_props else impl_expr(table)
        if m.type == "bytes":
            out.append("void %s::get_%s(VnByteData& outBytes)\n{\n" % (cls, m.name))
            out.append("    %s* impl = %s;\n    BytesArg b(outBytes);\n    if (impl && b)\n" % (table.impl, expr))
            out.append("        impl->get_%s(b);\n}\n" % m.name)
            if not m.readonly:
                out.append("\nvoid %s::put_%s(const VnByteData& newVal)\n{\n" % (cls, m.name))
                out.append("    %s* impl = %s;\n    BytesIn b(newVal);\n    if (impl && b)\n" % (table.impl, expr))
                out.append("        impl->put_%s(b);\n}\n" % m.name)
        else:
            out.append("void %s::get_%s(_SYSTEMTIME& outSysTime)\n{\n" % (cls, m.name))
            out.append("    %s* impl = %s;\n    if (!impl)\n        return;\n" % (table.impl, expr))
            out.append("    DateOut st(outSysTime, true);\n    impl->get_%s(st);\n    st.back(true);\n}\n" % m.name)
            if not m.readonly:
                out.append("\nvoid %s::put_%s(const _SYSTEMTIME& newVal)\n{\n" % (cls, m.name))
                out.append("    %s* impl = %s;\n    if (impl)\n" % (table.impl, expr))
                out.append("        impl->put_%s(DateArg(newVal, true));\n}\n" % m.name)
    else:
        t = cpp_scalar(m.type)
        zero = "false" if m.type == "bool" else "0"
        expr = ("static_cast<%s*>(m_impl)" % table.impl) if table.untested_props else impl_expr(table)
        out.append("%s %s::get_%s()\n{\n" % (t, cls, m.name))
        if m.progress:
            # It may talk to the peer: the bridge goes down while a callback is set.
            out.append("    %s* impl = static_cast<%s*>(m_impl);\n" % (table.impl, table.impl))
            out.append("    %s ev(m_eventCallback);\n" % bridge_class(table, wide))
            out.append("    return impl ? impl->get_%s(m_eventCallback ? &ev : nullptr) : %s;\n}\n"
                       % (m.name, zero))
        else:
            out.append("    %s* impl = %s;\n    return impl ? impl->get_%s() : %s;\n}\n"
                       % (table.impl, expr, m.name, zero))
        if not m.readonly:
            out.append("\nvoid %s::put_%s(%s newVal)\n{\n" % (cls, m.name, t))
            out.append("    %s* impl = %s;\n    if (impl)\n        impl->put_%s(newVal);\n}\n"
                       % (table.impl, expr, m.name))
    return "".join(out)


def cpp_source(table, wide):
    cls = face_name(table, wide)
    out = [banner(table)]
    out.append("#include \"%s.h\"\n\n#include <new>\n\n" % cls)
    public = {"VnString.h", "VnByteData.h"}
    internal = {"frame/FaceCalls.h", table.impl_header}
    for m in table.members:
        for t in [m.type] + [a.type for a in m.args]:
            if obj_name(t):
                public.add("Vn%s%s.h" % (obj_name(t), "W" if wide else ""))
                internal.add(table.header_of(obj_name(t)))
            if t in ("date", "dategmt"):
                public.add("SYSTEMTIME.h")
            if t == "filetime":
                public.add("FILETIME.h")
    if table.events:
        public.add(progress_class(table, wide) + ".h")
        internal.add("core/vnWeakPtr.h")
        if any(m.progress for m in table.members):
            internal.add(bridge_header(table, wide))
    if table.has_async:
        public.add(task_face(wide) + ".h")
        internal.update({"frame/ClsTask.h", bridge_header(table, wide), "core/vnWeakPtr.h"})
    public.discard(cls + ".h")
    for h in sorted(public):
        out.append("#include \"%s\"\n" % h)
    for h in sorted(internal):
        out.append("#include \"%s\"\n" % h)
    out.append("\n")
    if table.has_async:
        out.append(task_body_decls(table))
        if not wide:
            for m in table.members:
                if m.async_:
                    out.append(task_body(table, m) + "\n")
        out.append(async_helpers(table, wide))
    out.append(lifecycle_source(table, wide))
    for m in table.members:
        out.append("\n")
        out.append(cpp_prop(table, m, wide) if m.kind == "prop" else cpp_method(table, m, wide))
    return "".join(out)


# ---------------------------------------------------------------------------
# Objective-C face

COMMON_PROPS = [
    ("str", "DebugLogFilePath", False),
    ("str", "LastErrorHtml", True),
    ("str", "LastErrorText", True),
    ("str", "LastErrorXml", True),
    ("bool", "LastMethodSuccess", False),
    ("bool", "VerboseLogging", False),
    ("str", "Version", True),
]


def objc_type(t):
    if t == "str":
        return "NSString *"
    if t in ("bool", "answer"):
        return "BOOL "
    if t in ("int", "int64", "ulong", "u32", "count", "count64"):
        return "NSNumber *"
    if t in ("bytes", "ownbytes", "rawbytes"):
        return "NSData *"
    if t in ("date", "dategmt"):
        return "NSDate *"
    if obj_name(t):
        return "Vno%s *" % obj_name(t)
    raise TableError("no Objective-C type for %s" % t)


def objc_result(m):
    return "void" if m.type == "void" else objc_type(m.type)


def objc_selector_decl(m, suffix=""):
    if not m.args:
        return m.name + suffix
    parts = []
    for i, a in enumerate(m.args):
        label = m.name + suffix if i == 0 else a.name
        parts.append("%s:(%s)%s" % (label, objc_type(a.type).strip(), a.name))
    return " ".join(parts)


def objc_prop_decl(t, name, readonly):
    attrs = ["nonatomic"]
    if readonly:
        attrs.append("readonly")
    if t != "bool":
        attrs.append("copy")
    return "@property (%s) %s%s;\n" % (", ".join(attrs), objc_type(t), name)


COMMON_PROP_DOCS = {
    "DebugLogFilePath": "A file that receives the log of every call as it happens; empty (the default) for none.",
    "LastErrorHtml": "The log of the last method, as HTML.",
    "LastErrorText": "The log of the last method, as text: what it did and, on failure, why it failed.",
    "LastErrorXml": "The log of the last method, as XML.",
    "LastMethodSuccess": "Whether the last method succeeded.",
    "VerboseLogging": "Whether the log records more detail. Default NO.",
    "Version": "The library's version.",
}


def objc_member_derived(table, m):
    d = []
    if m.kind == "prop":
        if m.readonly:
            d.append("Read-only.")
        return d
    t = m.type
    if t in ("bool", "answer"):
        d.append("An answer: NO also on failure." if t == "answer" else "NO on failure.")
    elif t in ("str", "bytes", "date", "dategmt"):
        d.append("nil on failure.")
    elif t == "ulong":
        d.append("An NSNumber (unsigned long); 0 on failure.")
    elif t == "u32":
        d.append("An NSNumber made with numberWithInt: (values from 2^31 read negative); %s on failure."
                 % (m.fail if m.fail is not None else "0"))
    elif t in ("int", "int64", "count", "count64"):
        fail = "-1" if t in ("count", "count64") else (m.fail if m.fail is not None else "0")
        d.append("An NSNumber; %s on failure." % (fail if table.objc_number_defaults else "nil (or %s)" % fail))
    elif m.obj:
        d.append("An autoreleased Vno%s (retain it to keep it; do not release it), or nil on failure." % m.obj)
        if m.partial:
            d.append("When part of what was asked could not be had, it holds the rest and LastMethodSuccess%s is NO."
                     % (" (and the Async twin's TaskSuccess)" if m.async_ else ""))
    if m.progress == "task":
        d.append("Cancelling the task of the %sAsync twin stops it early." % m.name)
    elif m.progress:
        d.append("Events go to the delegate set with setEventCallbackObject:.")
    if m.async_:
        d.append("The %sAsync twin returns an autoreleased VnoTask of the call, or nil." % m.name)
    return d


def objc_header(table):
    vn = "Vn" + table.name
    vno = "Vno" + table.name
    out = [banner(table)]
    out.append("#pragma once\n\n#import <Foundation/Foundation.h>\n\n")
    if not table.objc_direct:
        out.append("#import \"VnoObject.h\"\n\n")
    if table.events:
        pn = table.progress_name
        out.append("@class Vno%s;\n\n" % pn)
        out.append("#ifdef __cplusplus\nclass %s;\nclass Mm%s;\n#else\ntypedef struct %s %s;\n"
                   "typedef struct Mm%s Mm%s;\n#endif\n" % (vn, pn, vn, vn, pn, pn))
    else:
        out.append("#ifdef __cplusplus\nclass %s;\n#else\ntypedef struct %s %s;\n#endif\n" % (vn, vn, vn))
    others = set()
    for m in table.members:
        for t in [m.type] + [a.type for a in m.args]:
            if obj_name(t) and obj_name(t) != table.name:
                others.add(obj_name(t))
    if table.has_async:
        others.add("Task")
    for name in sorted(others):
        out.append("@class Vno%s;\n" % name)
    out.append("\n")
    out.append(class_doc(table, vno, "objc"))
    base = "NSObject" if table.objc_direct else "VnoObject"
    out.append("@interface %s : %s {\n@private\n    %s *m_obj;\n" % (vno, base, vn))
    if table.events:
        out.append("    // Bridges the C++ face's events to the delegate.\n    Mm%s *m_eventCallback;\n"
                   % table.progress_name)
    out.append("}\n\n")
    out.append("/// A new object with its own %s.\n- (id)init;\n" % vn)
    out.append("/// Deletes the %s.\n- (void)dealloc;\n" % vn)
    out.append("/// Releases connections or threads early; the object stays usable.\n- (void)dispose;\n")
    out.append("/// The %s this object forwards to (owned by this object).\n- (%s *)CppImplObj;\n" % (vn, vn))
    out.append("/// Takes obj as its own, deleting the object held before.\n")
    out.append("- (void)setCppImplObj:(%s *)obj;\n" % vn)
    out.append("/// Forgets the object without deleting it.\n- (void)clearCppImplObj;\n")
    if table.objc_direct:
        out.append("/// text (UTF-8) as an NSString; bytes that are not well-formed UTF-8 are dropped.\n")
        out.append("- (NSString *)stringWithUtf8:(const char *)text;\n\n")
        for t, name, ro in ([] if table.objc_no_shared else COMMON_PROPS):
            out.append(doc_lines([COMMON_PROP_DOCS[name]], ""))
            out.append(objc_prop_decl(t, name, ro))
    elif any(m.kind == "prop" for m in table.members):
        out.append("\n")
    for m in table.members:
        if m.kind == "prop" and not m.cpp_only:
            for h in member_headings(m):
                out.append("// %s\n" % h)
            out.append(doc_lines(member_doc(m) + objc_member_derived(table, m), ""))
            out.append(objc_prop_decl(m.type, m.name, m.readonly))
    if table.objc_direct and not table.objc_no_shared:
        out.append("\n/// Writes the log of the last method to path as XML; NO on failure.\n")
        out.append("- (BOOL)SaveLastError:(NSString *)path;\n")
    if table.events:
        if not table.objc_direct:
            out.append("\n")
        out.append("/// The delegate that receives this object's events (not retained); nil stops the events.\n")
        out.append("- (void)setEventCallbackObject:(Vno%s *)delegate;\n" % table.progress_name)
    for m in table.members:
        if m.kind == "method" and not m.cpp_only:
            out.append("\n")
            for h in member_headings(m):
                out.append("// %s\n" % h)
            decls = ["- (%s)%s;\n" % (objc_result(m).strip(), objc_selector_decl(m))]
            if m.async_:
                decls.append("- (VnoTask *)%s;\n" % objc_selector_decl(m, "Async"))
            documented(out, "", member_doc(m) + objc_member_derived(table, m), decls)
    out.append("\n@end\n")
    return "".join(out)


def objc_fail(m):
    if m.type == "void":
        return ""
    if m.type in ("bool", "answer"):
        return " NO"
    if m.type == "ulong":
        return " [NSNumber numberWithUnsignedLong:0]"
    if m.type == "u32":
        return " [NSNumber numberWithInt:(int)%s]" % (m.fail if m.fail is not None else "0")
    return " nil"


def objc_prop_impl(t, name, readonly, getter_call, setter_call, empty_text=False, number_defaults=False,
                   owner=None):
    out = []
    if t == "str":
        absent = ", @\"\"" if empty_text else ""
        out.append("- (NSString *)%s\n{\n    return VnoCalls::text(self, m_obj, &%s::%s%s);\n}\n"
                   % (name, owner, getter_call, absent))
        if not readonly:
            out.append("\n- (void)set%s:(NSString *)newVal\n{\n    if (m_obj)\n" % name)
            out.append("        m_obj->%s(VnoConvert::utf8Arg(newVal));\n}\n" % setter_call)
    elif t == "bytes":
        # The getter always gives an NSData, empty when there are no bytes.
        out.append("- (NSData *)%s\n{\n    if (!m_obj)\n        return nil;\n    VnByteData b;\n" % name)
        out.append("    m_obj->%s(b);\n    NSData *d = VnoConvert::dataWithByteData(b);\n" % getter_call)
        out.append("    return d ? d : [NSData data];\n}\n")
        if not readonly:
            out.append("\n- (void)set%s:(NSData *)newVal\n{\n    VnoBytesArg b(newVal);\n    if (m_obj && b)\n" % name)
            out.append("        m_obj->%s(b);\n}\n" % setter_call)
    elif t == "date":
        out.append("- (NSDate *)%s\n{\n    if (!m_obj)\n        return nil;\n    _SYSTEMTIME st;\n" % name)
        out.append("    m_obj->%s(st);\n    return VnoConvert::dateWithSystemTime(st);\n}\n" % getter_call)
        if not readonly:
            out.append("\n- (void)set%s:(NSDate *)newVal\n{\n    if (m_obj)\n" % name)
            out.append("        m_obj->%s(VnoDateArg(newVal));\n}\n" % setter_call)
    elif t == "bool":
        out.append("- (BOOL)%s\n{\n    return (m_obj && m_obj->%s()) ? YES : NO;\n}\n" % (name, getter_call))
        if not readonly:
            out.append("\n- (void)set%s:(BOOL)newVal\n{\n    if (m_obj)\n" % name)
            out.append("        m_obj->%s(newVal == YES);\n}\n" % setter_call)
    else:
        maker, reader = {"int": ("numberWithInt", "intValue"),
                         "u32": ("numberWithInt", "intValue"),
                         "ulong": ("numberWithUnsignedLong", "unsignedLongValue")}.get(
                             t, ("numberWithLongLong", "longLongValue"))
        absent = "[NSNumber %s:0]" % maker if number_defaults else "nil"
        cast = "(int)" if t == "u32" else ""
        out.append("- (NSNumber *)%s\n{\n    return m_obj ? [NSNumber %s:%sm_obj->%s()] : %s;\n}\n"
                   % (name, maker, cast, getter_call, absent))
        if not readonly:
            out.append("\n- (void)set%s:(NSNumber *)newVal\n{\n    if (m_obj)\n" % name)
            out.append("        m_obj->%s([newVal %s]);\n}\n" % (setter_call, reader))
    return "".join(out)


def objc_method(table, m):
    fail = objc_fail(m)
    if table.objc_number_defaults and m.type in ("int", "int64", "count", "count64"):
        fail = " [NSNumber %s:%s]" % ("numberWithLongLong" if m.type in ("int64", "count64") else "numberWithInt",
                                      "-1" if m.type in ("count", "count64") else (m.fail or "0"))
    out = ["- (%s)%s\n{\n" % (objc_result(m).strip(), objc_selector_decl(m))]
    # A nil object argument fails the call before anything else happens.
    dates_required = not table.objc_nil_date_epoch
    guards = ["m_obj"] + [a.name for a in m.args
                          if (a.obj and not a.type.startswith("objnull:"))
                          or (dates_required and a.type in ("date", "dategmt"))]
    # Byte arrays and objects are taken only once those guards have passed.
    late = [a for a in m.args if a.type in ("bytes", "ownbytes", "rawbytes") or (a.obj and not a.type.startswith("objnull:"))]
    if late:
        out.append("    if (%s)\n        return%s;\n" % (" || ".join("!" + g for g in guards), fail))
        guards = []
    call = []
    for a in m.args:
        if a.type == "str":
            call.append("VnoConvert::utf8Arg(%s)" % a.name)
        elif a.type == "bool":
            call.append("%s != NO" % a.name)
        elif a.type == "int":
            call.append("[%s intValue]" % a.name)
        elif a.type == "int64":
            call.append("[%s longLongValue]" % a.name)
        elif a.type == "ulong":
            call.append("[%s unsignedLongValue]" % a.name)
        elif a.type == "rawbytes":
            # The count that follows must lie within the NSData.
            count = m.args[m.args.index(a) + 1].name
            out.append("    if ([%s unsignedLongValue] > (unsigned long)[%s length])\n        return%s;\n"
                       % (count, a.name, fail))
            call.append("(const unsigned char *)[%s bytes]" % a.name)
        elif a.type in BYTES_ARGS:
            out.append("    VnoBytesArg b%s(%s);\n" % (a.cap, a.name))
            guards.append("b" + a.cap)
            call.append("b" + a.cap)
        elif a.type in ("date", "dategmt"):
            call.append("VnoDateArg(%s)" % a.name)
        elif a.type.startswith("objnull:"):
            call.append("(%s ? [%s CppImplObj] : nullptr)" % (a.name, a.name))
        else:
            out.append("    Vn%s *o%s = [%s CppImplObj];\n" % (a.obj, a.cap, a.name))
            guards.append("o" + a.cap)
            call.append("*o" + a.cap)
    if m.type == "str":
        out.append("    VnString s;\n")
        call.append("s")
    elif m.type == "bytes":
        out.append("    VnByteData bOut;\n")
        call.append("bOut")
    elif m.type in ("date", "dategmt"):
        out.append("    _SYSTEMTIME stOut;\n")
        call.append("stOut")
    expr = "m_obj->%s(%s)" % (m.name, ", ".join(call))
    if m.type == "void":
        if guards:
            out.append("    if (%s)\n        return;\n" % " || ".join("!" + g for g in guards))
        out.append("    %s;\n}\n" % expr)
        return "".join(out)
    if m.type in ("bool", "answer"):
        out.append("    return (%s) ? YES : NO;\n}\n" % " && ".join(guards + [expr]) if guards
                   else "    return %s ? YES : NO;\n}\n" % expr)
        return "".join(out)
    elif m.type in ("int", "count"):
        result = "[NSNumber numberWithInt:%s]" % expr
    elif m.type in ("int64", "count64"):
        result = "[NSNumber numberWithLongLong:%s]" % expr
    elif m.type == "ulong":
        result = "[NSNumber numberWithUnsignedLong:%s]" % expr
    elif m.type == "u32":
        result = "[NSNumber numberWithInt:(int)%s]" % expr
    elif m.type == "str":
        result = "VnoCalls::textIf(self, %s, s)" % expr
    elif m.type == "bytes":
        result = "VnoCalls::dataIf(%s, bOut)" % expr
    elif m.type in ("date", "dategmt"):
        result = "VnoCalls::dateIf(%s, stOut)" % expr
    else:
        result = "VnoCalls::wrap<Vno%s>(%s)" % (m.obj, expr)
    if not guards:
        out.append("    return %s;\n}\n" % result)
    else:
        cond = " && ".join(guards)
        if len(guards) > 1:
            cond = "(%s)" % cond
        out.append("    return %s ? %s :%s;\n}\n" % (cond, result, fail))
    return "".join(out)


def objc_async(table, m):
    """The twin forwards to the C++ face's; NSData goes as a temporary copy."""
    if not m.async_:
        return ""
    out = ["\n- (VnoTask *)%s\n{\n" % objc_selector_decl(m, "Async")]
    guards = ["m_obj"] + [a.name for a in m.args if a.obj]
    out.append("    if (%s)\n        return nil;\n" % " || ".join("!" + g for g in guards))
    call = []
    late = []
    for a in m.args:
        if a.type == "str":
            call.append("VnoConvert::utf8Arg(%s)" % a.name)
        elif a.type == "bool":
            call.append("%s != NO" % a.name)
        elif a.type == "int":
            call.append("[%s intValue]" % a.name)
        elif a.type == "int64":
            call.append("[%s longLongValue]" % a.name)
        elif a.type == "ulong":
            call.append("[%s unsignedLongValue]" % a.name)
        elif a.type in BYTES_ARGS:
            out.append("    VnoBytesArg b%s(%s);\n" % (a.cap, a.name))
            late.append("b" + a.cap)
            call.append("b" + a.cap)
        else:
            out.append("    Vn%s *o%s = [%s CppImplObj];\n" % (a.obj, a.cap, a.name))
            late.append("o" + a.cap)
            call.append("*o" + a.cap)
    if late:
        out.append("    if (%s)\n        return nil;\n" % " || ".join("!" + g for g in late))
    out.append("    return VnoCalls::wrap<VnoTask>(m_obj->%sAsync(%s));\n}\n" % (m.name, ", ".join(call)))
    return "".join(out)


def objc_source(table):
    vn = "Vn" + table.name
    vno = "Vno" + table.name
    out = [banner(table)]
    out.append("#import \"%s.h\"\n\n#include <new>\n\n" % vno)
    includes = {"VnByteData.h", "VnString.h", "VnoConvert.h", vn + ".h", "frame/VnoCalls.h"}
    for m in table.members:
        for t in [m.type] + [a.type for a in m.args]:
            if obj_name(t) and obj_name(t) != table.name:
                includes.add("Vn%s.h" % obj_name(t))
                includes.add("Vno%s.h" % obj_name(t))
            if t in ("date", "dategmt"):
                includes.add("SYSTEMTIME.h")
    if table.events:
        includes.add("Mm%s.h" % table.progress_name)
    if table.has_async:
        includes.update({"VnTask.h", "VnoTask.h"})
    for h in sorted(includes):
        out.append("#include \"%s\"\n" % h)
    out.append("\n@implementation %s\n\n" % vno)
    if table.events:
        out.append("- (id)init\n{\n    self = [super init];\n    if (self) {\n")
        out.append("        m_obj = new (std::nothrow) %s();\n" % vn)
        out.append("        m_eventCallback = new (std::nothrow) Mm%s();\n    }\n    return self;\n}\n\n"
                   % table.progress_name)
        out.append("- (void)dealloc\n{\n    // The face goes first: it holds a reference to the bridge's cell.\n")
        out.append("    delete m_obj;\n    m_obj = nullptr;\n    delete m_eventCallback;\n")
        out.append("    m_eventCallback = nullptr;\n    [super dealloc];\n}\n\n")
    else:
        out.append("- (id)init\n{\n    self = [super init];\n    if (self)\n")
        out.append("        m_obj = new (std::nothrow) %s();\n    return self;\n}\n\n" % vn)
        out.append("- (void)dealloc\n{\n    delete m_obj;\n    m_obj = nullptr;\n    [super dealloc];\n}\n\n")
    out.append("- (void)dispose\n{\n    if (m_obj)\n        m_obj->dispose();\n}\n\n")
    out.append("- (%s *)CppImplObj\n{\n    return m_obj;\n}\n\n" % vn)
    out.append("- (void)setCppImplObj:(%s *)obj\n{\n    VnoCalls::adopt(m_obj, obj);\n}\n\n" % vn)
    out.append("- (void)clearCppImplObj\n{\n    m_obj = nullptr;\n}\n")
    if table.objc_direct:
        objc_common_impl(out, table.objc_no_shared)
    else:
        # VnoObject's shared members reach m_obj through this.
        out.append("\n- (VnMultiByteBase *)cppBase\n{\n    return m_obj;\n}\n")
    for m in table.members:
        if m.kind == "prop" and not m.cpp_only:
            out.append("\n" + objc_prop_impl(m.type, m.name, m.readonly, "get_" + m.name, "put_" + m.name,
                                              table.objc_empty_text, table.objc_number_defaults, vn))
    if table.objc_direct and not table.objc_no_shared:
        out.append("\n- (BOOL)SaveLastError:(NSString *)path\n{\n")
        out.append("    return (m_obj && m_obj->SaveLastError(VnoConvert::utf8Arg(path))) ? YES : NO;\n}\n")
    if table.events:
        out.append("\n- (void)setEventCallbackObject:(Vno%s *)delegate\n{\n" % table.progress_name)
        out.append("    if (!m_eventCallback)\n        return;\n    m_eventCallback->setObjcCallback(delegate);\n")
        out.append("    if (m_obj)\n        m_obj->put_EventCallbackObject(delegate ? m_eventCallback : nullptr);\n}\n")
    for m in table.members:
        if m.kind == "method" and not m.cpp_only:
            out.append("\n" + objc_method(table, m))
            out.append(objc_async(table, m))
    out.append("\n@end\n")
    return "".join(out)


def objc_common_impl(out, text_only=False):
    """The shared members of a face that derives straight from NSObject."""
    out.append("\n- (NSString *)stringWithUtf8:(const char *)text\n{\n")
    out.append("    return VnoConvert::stringWithUtf8(text, m_obj);\n}\n")
    if text_only:
        return
    common_calls = {
        "DebugLogFilePath": ("get_DebugLogFilePath", "put_DebugLogFilePath"),
        "LastErrorHtml": ("LastErrorHtml", None),
        "LastErrorText": ("LastErrorText", None),
        "LastErrorXml": ("LastErrorXml", None),
        "LastMethodSuccess": ("get_LastMethodSuccess", "put_LastMethodSuccess"),
        "VerboseLogging": ("get_VerboseLogging", "put_VerboseLogging"),
        "Version": ("get_Version", None),
    }
    for t, name, ro in COMMON_PROPS:
        g, s = common_calls[name]
        out.append("\n" + objc_prop_impl(t, name, ro, g, s, owner="VnMultiByteBase"))


# ---------------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("tables", nargs="+")
    ap.add_argument("--check", action="store_true", help="report stale files instead of writing")
    ap.add_argument("--out", help="write all six files into this directory instead of src/<dir>/")
    ap.add_argument("--lint", action="store_true", help="list the members without a // doc line; 1 when any")
    args = ap.parse_args()
    if args.lint:
        return lint(args.tables)
    stale = []
    for path in args.tables:
        try:
            table = Table(path)
        except TableError as e:
            print(e, file=sys.stderr)
            return 2
        out_root = os.path.abspath(args.out) if args.out else None
        if out_root is None:
            files = outputs_default(table)
        else:
            files = outputs_into(table, out_root)
        for fname, text in files:
            old = None
            if os.path.exists(fname):
                with open(fname, encoding="utf-8") as f:
                    old = f.read()
            if old == text:
                continue
            if args.check:
                stale.append(fname)
                continue
            os.makedirs(os.path.dirname(fname), exist_ok=True)
            with open(fname, "w", encoding="utf-8") as f:
                f.write(text)
            print("wrote", os.path.relpath(fname, REPO))
    if stale:
        for fname in stale:
            print("stale:", os.path.relpath(fname, REPO), file=sys.stderr)
        return 1
    return 0


def lint(paths):
    """Every member of a table says what it does in a // line of its own."""
    bare = []
    for path in paths:
        try:
            table = Table(path)
        except TableError as e:
            print(e, file=sys.stderr)
            return 2
        for m in table.members:
            if not member_doc(m):
                bare.append("%s: %s %s" % (os.path.relpath(path, REPO), m.kind, m.name))
    for line in bare:
        print("no doc line:", line, file=sys.stderr)
    return 1 if bare else 0


def outputs_default(table):
    base = os.path.join(REPO, "src", table.dir)
    return named_outputs(table, os.path.join(base, "api"), os.path.join(base, "objc"))


def outputs_into(table, directory):
    return named_outputs(table, directory, directory)


def named_outputs(table, api, objc):
    n = table.name
    files = [
        (os.path.join(api, "Vn%s.h" % n), cpp_header(table, False)),
        (os.path.join(api, "Vn%s.cpp" % n), cpp_source(table, False)),
        (os.path.join(api, "Vn%sW.h" % n), cpp_header(table, True)),
        (os.path.join(api, "Vn%sW.cpp" % n), cpp_source(table, True)),
    ]
    if not table.no_objc:
        files += [
            (os.path.join(objc, "Vno%s.h" % n), objc_header(table)),
            (os.path.join(objc, "Vno%s.mm" % n), objc_source(table)),
        ]
    return files


if __name__ == "__main__":
    sys.exit(main())
