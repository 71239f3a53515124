local tok = {"3", "4", "+", "2", "*", "7", "-", "10", "5", "2", "-", "*", "+", "4", "/"}
local st, n = {}, 0
local total = 0
for i = 0, SIZE - 1 do
  n = 0
  for k = 1, #tok do
    local t = tok[k]
    if t == "+" or t == "-" or t == "*" or t == "/" then
      local b = st[n]
      local a = st[n - 1]
      n = n - 2
      local v
      if t == "+" then v = a + b elseif t == "-" then v = a - b elseif t == "*" then v = a * b else v = a / b end
      n = n + 1
      st[n] = v
    else
      n = n + 1
      st[n] = tonumber(t) + i % 3
    end
  end
  total = total + st[1]
end
return math.floor(total * 100)
