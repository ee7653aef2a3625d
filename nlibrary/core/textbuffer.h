// NTextBuffer: the byte buffer that the text reader and writer share with
// the codecs, which read and fill it directly.
//
// The record never owns its stream. Reading: bytes data[index .. count-1]
// are unread; a codec that needs more moves them to the front and refills
// the rest with one Read of the stream. Writing: count bytes wait at data;
// a codec writes them to the stream with one Write before it puts a byte
// into a full buffer. Flag bit 0 marks a buffer that its owner must not free.
#pragma once

#include <cstdint>

class NStream;

struct NTextBuffer {
    NStream* stream = nullptr;
    uint8_t* data = nullptr;
    int32_t capacity = 0;
    uint8_t flags = 0;
    int32_t count = 0; // reader: bytes held; writer: bytes waiting
};

// The reader's record: the next unread byte as well.
struct NTextReadBuffer : NTextBuffer {
    int32_t index = 0;
};
