// gzip.h -- the chain's own gzip: the part of gzip the batch job uses.
//
//   gzip -d[q][v] FILE.gz
//
// Unpacks FILE.gz (every member, as gzip does) into FILE and removes FILE.gz
// once FILE is complete.  A failed unpacking leaves no FILE and keeps
// FILE.gz.  An existing FILE is not overwritten.  "-q" leaves out the
// warnings gzip leaves out, "-v" names the file it replaced.  Messages and
// exit codes are gzip's own; it refuses to pack.
//
// gzip.cpp holds the steps; the decoder is inflate.h's.
#ifndef GZIP_GZIP_H
#define GZIP_GZIP_H

// The exit codes, as gzip's.
enum GzipExit {
    GZIP_OK = 0,
    GZIP_ERROR = 1,   // a wrong command line, a missing, damaged or unwritable file, no memory
    GZIP_WARNING = 2  // nothing done (no known suffix, the output exists), or trailing garbage
};

int gzip_main(int argc, char** argv);

#endif
