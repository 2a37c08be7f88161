// Builds an XML document, finds and edits elements, and writes it back.
#include <cstdio>

#include "VnXml.h"

int main()
{
    std::printf("VnXml: build, search and edit an XML document\n");
    VnXml doc;
    doc.put_Tag("library");
    doc.NewChild2("book", "");
    VnXml* book = doc.FirstChild();
    if (!book)
        return 1;
    book->AddAttribute("id", "b1");
    book->NewChild2("title", "A Tale of Two Cities");
    book->NewChild2("year", "1859");
    delete book;
    doc.UpdateChildContent("price", "12.50");

    VnXml* first = doc.FindChild("book");
    std::printf("title: %s\n", first ? first->getChildContent("title") : "(none)");
    std::printf("year + 1: %d\n", first ? first->GetChildIntValue("year") + 1 : 0);
    delete first;
    VnXml* found = doc.SearchForAttribute(nullptr, "book", "id", "b*");
    std::printf("found by attribute: %s\n", found ? found->tag() : "(none)");
    delete found;
    std::printf("%s\n", doc.getXml());
    return 0;
}
