// Boundaries of multipart bodies (MIME entities, e-mail, HTTP form uploads):
// twelve '-' then twelve pairs of '0' and a random decimal digit.
#pragma once

class StringBuffer;

class BoundaryGen {
public:
    BoundaryGen() {}
    virtual ~BoundaryGen() {}

    // Replaces out with a new boundary.
    static void generateBoundary(StringBuffer& out);
    static void generateBoundary2(StringBuffer& out);
};
