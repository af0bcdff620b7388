#!/usr/bin/perl
# Independent reader for the index tests: reads an NTX file with the Perl
# XBase::Index module (not with our code) and prints what it finds.
#
#   ntx_walk.pl FILE.ntx                 every entry, in the reader's order
#   ntx_walk.pl FILE.ntx seek HEX...     for each key (in hex), the first entry
#                                        the reader finds at or after it, or
#                                        "none"
#
# Each entry is printed as "<key in hex> <record number>". Keys are compared
# as bytes, so the index is opened as a character index.
use strict;
use warnings;
use XBase::Index;

my ($file, $mode, @keys) = @ARGV;
die "usage: $0 FILE.ntx [seek HEX...]\n" unless defined $file;

my $index = XBase::Index->new($file, type => 'C')
    or die "cannot open $file: " . (XBase::Index->errstr // 'unknown error') . "\n";

sub show {
  my ($key, $recno) = @_;
  print unpack('H*', $key), ' ', $recno, "\n";
}

if (!defined $mode) {
  $index->prepare_select or die "prepare_select failed\n";
  while (my ($key, $recno) = $index->fetch) {
    show($key, $recno);
  }
  die 'walk stopped: ' . $index->errstr . "\n" if $index->errstr;
} elsif ($mode eq 'seek') {
  for my $hex (@keys) {
    $index->prepare_select_eq(pack('H*', $hex)) or die "prepare_select_eq failed\n";
    my ($key, $recno) = $index->fetch;
    if (defined $recno) { show($key, $recno); } else { print "none\n"; }
  }
} else {
  die "unknown mode $mode\n";
}
