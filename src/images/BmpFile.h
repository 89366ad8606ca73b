#pragma once
// Uncompressed Windows bitmap files: read into one-page shells, written
// from a shell's first page.

struct ImageShell;

// The BMP as stored, in a one-page shell; null when the file is no
// acceptable BMP. code receives 1024, or 1025 for a compressed BMP.
ImageShell* LoadBmp(const char* path, int* code);
// The same with the page made bilevel (grey pages at their automatic
// threshold); null for colour and 16-level pages.
ImageShell* LoadBmpBilevel(const char* path, int* code);
// Writes the shell's first image; 0, IMAGE_BMP_WRITE when the file cannot
// be created or written, IMAGE_BAD_ARGUMENT without an image.
int SaveBmp(const char* path, const ImageShell* shell);
