// Function objects, Function.prototype and calls.
typeof function () { return 1; }
typeof Function
typeof Function.prototype
(function () { return 1; })()
(function (a) { return a; })()
(function (a) { return a; })(1, 2)
(function (a, b) { return b; })(1)
(function (a, b) { return a * b; })(6, 7)
(function () { return 1; }).length
(function (a, b, c) { return 1; }).length
(function (a) { return typeof a; })(null)
(function (a) { return a; })("s")
(function (f) { return f(3); })(function (x) { return x + 1; })
(function () { return function (y) { return y * 3; }; })()(5)
(function (a, b) { return a + b; }).call(null, 1, 2)
(function (a, b) { return a + b; }).call(undefined, 1, 2)
(function (a) { return a; }).call()
(function (a) { return a; }).call(null)
(function (a, b) { return a - b; }).apply(null, [9, 4])
(function (a) { return a; }).apply(null)
(function (a) { return a; }).apply(null, null)
(function (a) { return a; }).apply(null, undefined)
(function (a, b) { return b; }).apply(null, {length: 2, 0: "p", 1: "q"})
(function (a) { return a; }).apply(null, [])
(function (a) { return typeof a; }).apply(null, [undefined])
Function.prototype()
Function.prototype.length
Function.prototype.call.length
Object.prototype.toString.call(function () { return 1; })
Object.prototype.toString.call(Object)
Object.prototype.toString.call(Math.max)
Object.getPrototypeOf(function () { return 1; }) === Function.prototype
Object.getPrototypeOf(Function.prototype) === Object.prototype
typeof (function () { return 1; }).prototype
var f = function () { return 1; }; f.prototype.constructor === f
(function () { return 1; }).hasOwnProperty("prototype")
(function () { return 1; }).hasOwnProperty("length")
Object.keys(function () { return 1; })
typeof new (function () { return 1; })()
new (function () { return 1; })()
new (function (a) { return a; })(5) instanceof Object
Math.max.call(null, 1, 5, 3)
Math.max.apply(null, [1, 5, 3])
Math.min.apply(undefined, [4, 2])
String.prototype.toUpperCase.call("abc")
String.prototype.charAt.apply("hello", [1])
Array.prototype.slice.call([1, 2, 3], 1)
Function.prototype.call.call(function () { return 7; })
Function.prototype.apply.call(function (a) { return a; }, null, [8])
[1, 2, 3].map(Math.abs)
["1", "2", "3"].map(Number)
["a", "b"].map(String)
[0, 1, ""].filter(Boolean)
Function.prototype.call.call(1)
(function () { return 1; }).call.call(5)
Math.max.apply(null, 5)
Function.prototype.toString.call({})
Function.prototype.apply.call(Math.max, null, [2, 9])
