; Array elements through variables, and the array index check.
.instance arr num

;! write => real 7
.code write
    push.e 7
    conv.i.v
    push.e 3
    pop.v.v self.arr[]
    push.e 3
    push.v self.arr[]
    ret.v

;! grown => real 0
.code grown
    push.e 1
    push.v self.arr[]
    ret.v

;! twod => real 9
.code twod
    push.e 9
    conv.i.v
    push.i 32002
    pop.v.v self.arr[]
    push.i 32002
    push.v self.arr[]
    ret.v

;! outofrange => error Push :: Execution Error - Variable Index [5,0] out of range [2,-1] - -1.arr(100000,160000)
.code outofrange
    push.i 160000
    push.v self.arr[]

;! rowrange => error Push :: Execution Error - Variable Index [1,7] out of range [2,3] - -1.arr(100000,32007)
.code rowrange
    push.i 32007
    push.v self.arr[]

;! popnegative => error Pop :: Execution Error - Variable Index [0,-1] out of range [2,4] - -1.arr(100000,-1)
.code popnegative
    push.e 1
    conv.i.v
    push.e -1
    pop.v.v self.arr[]

;! notarray => error trying to index a variable which is not an array
.code notarray
    push.e 5
    conv.i.v
    pop.v.v self.num
    push.e 1
    push.v self.num[]

;! checkpasses => real 4
.code checkpasses
    push.e 4
    break -1
    conv.i.v
    ret.v

;! negative => error Array index must be +'ve
.code negative
    push.e -1
    break -1

;! toolarge => error Array index must be < 32000
.code toolarge
    push.i 32000
    break -1

;! filldown => real 4905
.code filldown
.local i a t
    push.i 99
    conv.i.v
    pop.v.v local.i
fill:
    push.v local.i
    push.e 0
    set.i.v ge
    bf filled
    push.v local.i
    push.v local.i
    conv.v.i
    pop.v.v local.a[]
    push.v local.i
    push.e 1
    sub.i.v
    pop.v.v local.i
    b fill
filled:
    push.e 0
    conv.i.v
    pop.v.v local.t
    push.e 0
    conv.i.v
    pop.v.v local.i
total:
    push.v local.i
    push.i 100
    set.i.v lt
    bf summed
    push.v local.t
    push.v local.i
    conv.v.i
    push.v local.a[]
    add.v.v
    pop.v.v local.t
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b total
summed:
    push.v local.t
    push.i 1000000
    conv.i.v
    pop.v.v local.a
    push.l.v t
    push.e 45
    sub.i.v
    ret.v

;! stackscopeindex => real 7
.code stackscopeindex
    push.i 100001
    push.e 3
    push.v stack.arr[]
    ret.v

; a[0] = 1; b = a; a[1] = 2; b[1]: the array stays a's, so b (which shares
; it) sees the second element, whatever holds a.
;! globalowner => real 2
.code globalowner
    push.e 1
    conv.i.v
    push.i 0
    pop.v.v global.ga[]
    push.v global.ga
    pop.v.v global.gb
    push.e 2
    conv.i.v
    push.i 1
    pop.v.v global.ga[]
    push.i 1
    push.v global.gb[]
    ret.v

;! globalintolocal => real 2
.code globalintolocal
    push.e 1
    conv.i.v
    push.i 0
    pop.v.v global.gc[]
    push.v global.gc
    pop.v.v local.b
    push.e 2
    conv.i.v
    push.i 1
    pop.v.v global.gc[]
    push.i 1
    push.v local.b[]
    ret.v

;! localowner => real 2
.code localowner
    push.e 1
    conv.i.v
    push.i 0
    pop.v.v local.a[]
    push.v local.a
    pop.v.v local.b
    push.e 2
    conv.i.v
    push.i 1
    pop.v.v local.a[]
    push.i 1
    push.v local.b[]
    ret.v

; Writing through b, which does not own the array, copies it first: a keeps
; its own element.
;! globalcopyonwrite => real 1
.code globalcopyonwrite
    push.e 1
    conv.i.v
    push.i 0
    pop.v.v global.gd[]
    push.v global.gd
    pop.v.v global.ge
    push.e 5
    conv.i.v
    push.i 0
    pop.v.v global.ge[]
    push.i 0
    push.v global.gd[]
    ret.v
