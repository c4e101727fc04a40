// A library's hooks are a table of function pointers that is read and
// installed whole, so that the installers sharing a table each change the
// members they serve and keep everyone else's. Hooks_Change is that read,
// change and install: an installer says only which members it fills.
#pragma once

#include <type_traits>

// For a table with a reader and a setter.
template <class Read, class Result, class Arg, class Change>
void Hooks_Change(Read (*read)(), Result (*install)(Arg), Change&& change) {
    std::decay_t<Read> table = read();
    change(table);
    install(table);
}

// For a table whose setter answers the table it replaces; the table is empty
// only between the two calls.
template <class Table, class Arg, class Change>
void Hooks_Change(Table (*swap)(Arg), Change&& change) {
    Table table = swap(Table{});
    change(table);
    swap(table);
}
