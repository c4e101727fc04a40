; Array elements read and written in the forms compilers emit for a[i] and
; a[i, j] in loops, in locals, self, other and globals: arrays growing past
; their ends and across rows, elements of every kind, shared arrays, and
; indices that fail. The translated loop runs these as single steps; the
; results are the instructions' own, worked by hand.
.instance arr cells twice

; for (i = 0; i < 40000; i++) a[i] = i; then s += a[i] over all of them:
; 0 + 1 + ... + 39999 = 39999 * 40000 / 2. Past 31999 the packed index
; reaches row 1.
;! fillsum => real 799980000
.code fillsum
.local i s a
    push.e 0
    conv.i.v
    pop.v.v local.i
fill:
    push.v local.i
    push.i 40000
    set.i.v lt
    bf filled
    push.v local.i
    push.v local.i
    conv.v.i
    pop.v.v local.a[]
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
    push.v local.a[]
    add.v.v
    pop.v.v local.s
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b sum
summed:
    push.v local.s
    ret.v

; The same fill leaves exactly two rows, of 32000 and 8000 elements: the
; element after the last is out of range.
;! fillend => error Push :: Execution Error - Variable Index [1,8000] out of range [2,8000] - -7.a(100002,40000)
.code fillend
.local i s a
    push.e 0
    conv.i.v
    pop.v.v local.i
fill:
    push.v local.i
    push.i 40000
    set.i.v lt
    bf filled
    push.v local.i
    push.v local.i
    conv.v.i
    pop.v.v local.a[]
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b fill
filled:
    push.v local.i
    conv.v.i
    push.v local.a[]
    ret.v

; self.arr[i] = 2 * i for i < 50, the value computed on the stack; then
; t = arr[i] + t (the element first) and u -= arr[i + 1] for i < 49:
; t = 2 * (0 + ... + 49) = 2450, u = -2 * (1 + ... + 49) = -2450;
; t * 1000 + u.
;! selfelements => real 2447550
.code selfelements
.local i t u
    push.e 0
    conv.i.v
    pop.v.v local.i
fill:
    push.v local.i
    push.e 50
    set.i.v lt
    bf filled
    push.v local.i
    push.v local.i
    add.v.v
    push.v local.i
    conv.v.i
    pop.v.v self.arr[]
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b fill
filled:
    push.e 0
    conv.i.v
    pop.v.v local.t
    push.e 0
    conv.i.v
    pop.v.v local.u
    push.e 0
    conv.i.v
    pop.v.v local.i
sum:
    push.v local.i
    push.e 50
    set.i.v lt
    bf summed
    push.v local.i
    conv.v.i
    push.v self.arr[]
    push.v local.t
    add.v.v
    pop.v.v local.t
    push.v local.i
    push.e 49
    set.i.v ge
    bt next
    push.v local.u
    push.v local.i
    push.e 1
    add.i.v
    conv.v.i
    push.v self.arr[]
    sub.v.v
    pop.v.v local.u
next:
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b sum
summed:
    push.v local.t
    push.i 1000
    conv.i.v
    mul.v.v
    push.v local.u
    add.v.v
    ret.v

; Elements of other, and a product into an element of other: other.arr[i]
; = i + 1 for i < 6, then p *= other.arr[i]: 6! = 720.
;! otherelements => real 720
.code otherelements
.local i p
    push.e 0
    conv.i.v
    pop.v.v local.i
fill:
    push.v local.i
    push.e 6
    set.i.v lt
    bf filled
    push.v local.i
    push.e 1
    add.i.v
    push.v local.i
    conv.v.i
    pop.v.v other.arr[]
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b fill
filled:
    push.e 1
    conv.i.v
    pop.v.v local.p
    push.e 0
    conv.i.v
    pop.v.v local.i
product:
    push.v local.i
    push.e 6
    set.i.v lt
    bf done
    push.v local.p
    push.v local.i
    conv.v.i
    push.v other.arr[]
    mul.v.v
    pop.v.v local.p
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b product
done:
    push.v local.p
    ret.v

; Strings in the elements of a global: g[i] = "x" for i < 3, g[1] = "yz"
; over the string, g[2] = 5 over the other, then each element as text.
;! globalstrings log => x|yz|5|0
.code globalstrings
.local i v
    push.e 0
    conv.i.v
    pop.v.v local.i
    push.s "x"
    conv.s.v
    pop.v.v local.v
fill:
    push.v local.i
    push.e 3
    set.i.v lt
    bf filled
    push.v local.v
    push.v local.i
    conv.v.i
    pop.v.v global.g[]
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b fill
filled:
    push.s "yz"
    conv.s.v
    push.e 1
    pop.v.v global.g[]
    push.e 5
    conv.i.v
    push.e 2
    pop.v.v global.g[]
    push.e 4
    conv.i.v
    push.e 4
    pop.v.v global.g[]
    push.e 0
    conv.i.v
    pop.v.v local.i
show:
    push.v local.i
    push.e 4
    set.i.v lt
    bf shown
    push.v local.i
    conv.v.i
    push.v global.g[]
    call.i record, 1
    popz.v
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b show
shown:
    push.e 0
    conv.i.v
    ret.v

; Texts joined with elements that are texts: the sum form meets strings and
; leaves them to the add, which joins them.
;! joined => string "<abab>"
.code joined
.local i s z
    push.e 0
    conv.i.v
    pop.v.v local.z
    push.s "ab"
    conv.s.v
    push.e 0
    pop.v.v self.cells[]
    push.s "<"
    conv.s.v
    pop.v.v local.s
    push.e 0
    conv.i.v
    pop.v.v local.i
join:
    push.v local.i
    push.e 2
    set.i.v lt
    bf done
    push.v local.s
    push.v local.z
    conv.v.i
    push.v self.cells[]
    add.v.v
    pop.v.v local.s
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b join
done:
    push.v local.s
    push.s ">"
    conv.s.v
    add.v.v
    ret.v

; Writing far past the end grows the array with zeros between: a[10] = 1,
; a[20] = 2 (indices in variables), then a[3], a[15], a[20]; and a[21],
; past the end though inside the room the array grew, out of range [1,21].
;! sparse log => 0|0|2
;! sparseend => error Push :: Execution Error - Variable Index [0,21] out of range [1,21] - -7.a(100002,21)
.code sparse
.local i j a
    push.e 10
    conv.i.v
    pop.v.v local.i
    push.e 20
    conv.i.v
    pop.v.v local.j
    push.e 1
    conv.i.v
    push.v local.i
    conv.v.i
    pop.v.v local.a[]
    push.e 2
    conv.i.v
    push.v local.j
    conv.v.i
    pop.v.v local.a[]
    push.e 3
    push.v local.a[]
    call.i record, 1
    popz.v
    push.i 15
    push.v local.a[]
    call.i record, 1
    popz.v
    push.v local.j
    conv.v.i
    push.v local.a[]
    call.i record, 1
    popz.v
    push.e 0
    conv.i.v
    ret.v
.code sparseend
.local i j a
    push.e 10
    conv.i.v
    pop.v.v local.i
    push.e 20
    conv.i.v
    pop.v.v local.j
    push.e 1
    conv.i.v
    push.v local.i
    conv.v.i
    pop.v.v local.a[]
    push.e 2
    conv.i.v
    push.v local.j
    conv.v.i
    pop.v.v local.a[]
    push.v local.j
    push.e 1
    add.i.v
    conv.v.i
    push.v local.a[]
    ret.v

; a[i, j] = 10 * i + j for i < 3, j < 4 (the value a variable), then the
; sum of every a[i, j]: 4 * 10 * (0 + 1 + 2) + 3 * (0 + 1 + 2 + 3) = 138.
;! twodsum => real 138
.code twodsum
.local i j v s a
    push.e 0
    conv.i.v
    pop.v.v local.s
    push.e 0
    conv.i.v
    pop.v.v local.i
rows:
    push.v local.i
    push.e 3
    set.i.v lt
    bf filled
    push.e 0
    conv.i.v
    pop.v.v local.j
columns:
    push.v local.j
    push.e 4
    set.i.v lt
    bf nextrow
    push.v local.i
    push.e 10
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
    pop.v.v local.a[]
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
filled:
    push.e 0
    conv.i.v
    pop.v.v local.i
sumrows:
    push.v local.i
    push.e 3
    set.i.v lt
    bf done
    push.e 0
    conv.i.v
    pop.v.v local.j
sumcolumns:
    push.v local.j
    push.e 4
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
    push.v local.a[]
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
done:
    push.v local.s
    ret.v

; Two indices of a global array, one of them truncated (-0.5 is 0 as an
; index), then each index checked: 32000 is too large, -1 negative, and an
; element past the row's end out of range.
;! twodglobal => real 7
;! twodlarge => error Array index must be < 32000
;! twodnegative => error Array index must be +'ve
;! twodrange => error Push :: Execution Error - Variable Index [2,1] out of range [3,1] - -5.grid(100001,64001)
.code twodglobal
.local i j
    push.e 2
    conv.i.v
    pop.v.v local.i
    push.d -0.5
    conv.d.v
    pop.v.v local.j
    push.e 7
    conv.i.v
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
    push.i 64000
    push.v global.grid[]
    ret.v
.code twodlarge
.local i j
    push.i 32000
    conv.i.v
    pop.v.v local.i
    push.e 0
    conv.i.v
    pop.v.v local.j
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
    ret.v
.code twodnegative
.local i j
    push.e 0
    conv.i.v
    pop.v.v local.i
    push.e -1
    conv.i.v
    pop.v.v local.j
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
    ret.v
.code twodrange
.local i j
    push.e 2
    conv.i.v
    pop.v.v local.i
    push.e 1
    conv.i.v
    pop.v.v local.j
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
    ret.v

; b = a shares a's array; b[i] = 7 through b copies it first, so a keeps
; its element: a[0] then b[0].
;! shared log => 1|7
.code shared
.local i a b z
    push.e 0
    conv.i.v
    pop.v.v local.z
    push.e 0
    conv.i.v
    pop.v.v local.i
    push.e 1
    conv.i.v
    push.e 0
    pop.v.v local.a[]
    push.v local.a
    pop.v.v local.b
    push.e 7
    conv.i.v
    pop.v.v local.i
    push.v local.i
    push.v local.z
    conv.v.i
    pop.v.v local.b[]
    push.e 0
    push.v local.a[]
    call.i record, 1
    popz.v
    push.e 0
    push.v local.b[]
    call.i record, 1
    popz.v
    push.e 0
    conv.i.v
    ret.v

; A negative index in a variable: nothing is stored and the write reports
; it, after the array grew to the first index's row.
;! negative => error Pop :: Execution Error - Variable Index [0,-1] out of range [1,1] - -1.twice(100002,-1)
.code negative
.local i
    push.e 0
    conv.i.v
    push.e 0
    pop.v.v self.twice[]
    push.e -1
    conv.i.v
    pop.v.v local.i
    push.v local.i
    push.v local.i
    conv.v.i
    pop.v.v self.twice[]
    push.e 0
    conv.i.v
    ret.v

; An element that holds an array is left to the instructions: reading it
; shares the inner array, whose element is then read.
;! nested => real 9
.code nested
.local i inner outer
    push.e 9
    conv.i.v
    push.e 0
    pop.v.v local.inner[]
    push.v local.inner
    push.e 0
    pop.v.v local.outer[]
    push.e 0
    conv.i.v
    pop.v.v local.i
    push.v local.i
    conv.v.i
    push.v local.outer[]
    pop.v.v local.inner
    push.e 0
    push.v local.inner[]
    ret.v
