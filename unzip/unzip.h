// unzip.h -- the chain's own unzip: the part of unzip the batch job uses.
//
//   unzip -p ARCHIVE.zip
//
// Writes the data of every file in the archive, in the order of its central
// directory, to standard output in binary, as unzip -p does.  Members are
// stored or deflated; each one's CRC and size are checked.  Messages and
// exit codes are unzip's own.
//
// unzip.cpp holds the steps; the decoder is gzip's inflate.h.
#ifndef UNZIP_UNZIP_H
#define UNZIP_UNZIP_H

// The exit codes, as unzip's.
enum UnzipExit {
    UNZIP_OK = 0,
    UNZIP_ARCHIVE = 2,  // no end record, a directory or header out of place
    UNZIP_MEMBER = 3,   // a member that does not unpack to its CRC and size, or a write error
    UNZIP_MEMORY = 5,   // no memory for a member
    UNZIP_MISSING = 9,  // the archive cannot be opened
    UNZIP_USAGE = 10    // not "-p ARCHIVE"
};

int unzip_main(int argc, char** argv);

#endif
