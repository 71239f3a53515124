local n = SIZE
local a, b, c = {}, {}, {}
for i = 1, n do
  local ar, br = {}, {}
  a[i], b[i], c[i] = ar, br, {}
  for j = 1, n do
    ar[j] = ((i - 1) * 3 + (j - 1)) % 10 - 4.5
    br[j] = ((i - 1) + (j - 1) * 7) % 8 * 0.25
  end
end
for i = 1, n do
  local ai, ci = a[i], c[i]
  for j = 1, n do
    local s = 0
    for k = 1, n do s = s + ai[k] * b[k][j] end
    ci[j] = s
  end
end
local trace = 0
for i = 1, n do trace = trace + (c[i][i] + c[i][n + 1 - i] * 0.5) end
return trace
