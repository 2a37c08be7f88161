// Deletes one Output when the scope ends; copies own nothing.
#pragma once

class Output;

class OutputOwner {
public:
    OutputOwner() : m_output(nullptr) {}
    explicit OutputOwner(Output* out) : m_output(out) {}
    OutputOwner(const OutputOwner&) : m_output(nullptr) {}
    OutputOwner& operator=(const OutputOwner&) { return *this; }
    ~OutputOwner();

    // Deletes the current one unless it is the same object.
    void set(Output* out);
    Output* get() const { return m_output; }
    // Gives up ownership without deleting.
    Output* release();

    Output* m_output;
};
