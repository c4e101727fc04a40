; Arrays as game code fills and reads them in loops: an instance array past
; its first row, a local grown far past its end, a global of two indices, a
; global of texts and a local copy of it. tests/e2e/arrays_e2e.py works out
; every printed line.
.instance a

; for (i = 0; i < 40000; i++) a[i] = 3 * i; s = 0; for (...) s += a[i];
; then the sum and the array's shape; b[100] = 1, b's length and b[50].
.code o_main_create
.local i s b
    push.e 0
    conv.i.v
    pop.v.v local.i
fill:
    push.v local.i
    push.i 40000
    set.i.v lt
    bf filled
    push.v local.i
    push.e 3
    conv.i.v
    mul.v.v
    push.v local.i
    conv.v.i
    pop.v.v self.a[]
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b fill
filled:
    push.e 0
    conv.i.v
    pop.v.v local.s
    push.e 0
    conv.i.v
    pop.v.v local.i
sum:
    push.v local.i
    push.i 40000
    set.i.v lt
    bf summed
    push.v local.s
    push.v local.i
    conv.v.i
    push.v self.a[]
    add.v.v
    pop.v.v local.s
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b sum
summed:
    push.v local.s
    call.i show_debug_message, 1
    popz.v
    push.v self.a
    call.i array_length_1d, 1
    call.i show_debug_message, 1
    popz.v
    push.v self.a
    call.i array_height_2d, 1
    call.i show_debug_message, 1
    popz.v
    push.e 1
    conv.i.v
    push.v self.a
    call.i array_length_2d, 2
    call.i show_debug_message, 1
    popz.v
    push.e 1
    conv.i.v
    push.e 100
    pop.v.v local.b[]
    push.e 100
    conv.i.v
    pop.v.v local.i
    push.e 2
    conv.i.v
    push.v local.i
    push.e 100
    add.i.v
    conv.v.i
    pop.v.v local.b[]
    push.v local.b
    call.i array_length_1d, 1
    call.i show_debug_message, 1
    popz.v
    push.e 50
    push.v local.b[]
    call.i show_debug_message, 1
    popz.v
    push.i 200
    push.v local.b[]
    call.i show_debug_message, 1
    popz.v

; grid[i, j] = 1000 * i + j for i < 5, j < 300, then its sum, height and
; last row's length; names[i] = string(i) for i < 1000, the sum of their
; lengths and names[999]; c = names; c[0] = "changed"; names[0] and c[0].
.code rm_first_code
.local i j v s c
    push.e 0
    conv.i.v
    pop.v.v local.i
rows:
    push.v local.i
    push.e 5
    set.i.v lt
    bf gridded
    push.e 0
    conv.i.v
    pop.v.v local.j
columns:
    push.v local.j
    push.i 300
    set.i.v lt
    bf nextrow
    push.v local.i
    push.i 1000
    conv.i.v
    mul.v.v
    push.v local.j
    add.v.v
    pop.v.v local.v
    push.v local.v
    push.v local.i
    conv.v.i
    break -1
    push.i 32000
    mul.i.i
    push.v local.j
    conv.v.i
    break -1
    add.i.i
    pop.v.v global.grid[]
    push.v local.j
    push.e 1
    add.i.v
    pop.v.v local.j
    b columns
nextrow:
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b rows
gridded:
    push.e 0
    conv.i.v
    pop.v.v local.s
    push.e 0
    conv.i.v
    pop.v.v local.i
sumrows:
    push.v local.i
    push.e 5
    set.i.v lt
    bf summed
    push.e 0
    conv.i.v
    pop.v.v local.j
sumcolumns:
    push.v local.j
    push.i 300
    set.i.v lt
    bf sumnext
    push.v local.s
    push.v local.i
    conv.v.i
    break -1
    push.i 32000
    mul.i.i
    push.v local.j
    conv.v.i
    break -1
    add.i.i
    push.v global.grid[]
    add.v.v
    pop.v.v local.s
    push.v local.j
    push.e 1
    add.i.v
    pop.v.v local.j
    b sumcolumns
sumnext:
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b sumrows
summed:
    push.v local.s
    call.i show_debug_message, 1
    popz.v
    push.v global.grid
    call.i array_height_2d, 1
    call.i show_debug_message, 1
    popz.v
    push.e 4
    conv.i.v
    push.v global.grid
    call.i array_length_2d, 2
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    pop.v.v local.i
names:
    push.v local.i
    push.i 1000
    set.i.v lt
    bf named
    push.v local.i
    call.i string, 1
    pop.v.v local.v
    push.v local.v
    push.v local.i
    conv.v.i
    pop.v.v global.names[]
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b names
named:
    push.e 0
    conv.i.v
    pop.v.v local.s
    push.e 0
    conv.i.v
    pop.v.v local.i
lengths:
    push.v local.i
    push.i 1000
    set.i.v lt
    bf measured
    push.v local.s
    push.v local.i
    conv.v.i
    push.v global.names[]
    call.i string_length, 1
    add.v.v
    pop.v.v local.s
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b lengths
measured:
    push.v local.s
    call.i show_debug_message, 1
    popz.v
    push.i 999
    push.v global.names[]
    call.i show_debug_message, 1
    popz.v
    push.v global.names
    pop.v.v local.c
    push.s "changed"
    conv.s.v
    pop.v.v local.v
    push.e 0
    conv.i.v
    pop.v.v local.i
    push.v local.v
    push.v local.i
    conv.v.i
    pop.v.v local.c[]
    push.e 0
    push.v global.names[]
    call.i show_debug_message, 1
    popz.v
    push.e 0
    push.v local.c[]
    call.i show_debug_message, 1
    popz.v
