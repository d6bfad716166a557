-- The prelude of the script host's state: the small toolkit every menu,
-- front-end and game-flow script may count on. Written in the game's
-- dialect: '#' starts a comment and there is no length operator.

local rawget, rawset, setmetatable, getfenv, setfenv = rawget, rawset, setmetatable, getfenv, setfenv
local table, type, pairs, unpack, pcall, error = table, type, pairs, unpack, pcall, error

-- Queue: a list of {function, parameter table} entries.

Queue = {}

function Queue.new()
  local queue = { _queue = {} }
  queue.__index = Queue
  return setmetatable(queue, queue)
end

function Queue:Clear()
  self._queue = {}
end

function Queue:Push(func, param)
  table.insert(self._queue, { func, param })
end

function Queue:PushFirst(func, param)
  table.insert(self._queue, 1, { func, param })
end

function Queue:Pop()
  if table.getn(self._queue) == 0 then return end
  return table.remove(self._queue, 1)
end

function Queue:Empty()
  if table.getn(self._queue) == 0 then return true end
end

function Queue:Size()
  return table.getn(self._queue)
end

-- Calls the first entry without removing it.
function Queue:CallFirst()
  local entry = self._queue[1]
  if not entry or type(entry[1]) ~= "function" then return end
  return entry[1](unpack(entry[2] or {}))
end

-- Sandboxes: each menu runs in a scope of its own. Its assignments land in
-- the sandbox's environment; what it does not define it reads from the
-- globals it was created under.

Sandboxes = {}
Sandbox = {}
local SandboxClass = { __index = Sandbox }

function Sandbox.GetSandbox(name, environment)
  local box = Sandboxes[name]
  if box then return box end
  box = {
    __name = name,
    __globals = {},
    __environment = environment or {},
    _parent = getfenv(0),
  }
  box.__index = function(globals, key)
    local value = rawget(box.__environment, key)
    if value ~= nil and value ~= false then return value end
    return box._parent[key]
  end
  box.__newindex = function(globals, key, value)
    rawset(box.__environment, key, value)
  end
  setfenv(box.__index, box)
  setfenv(box.__newindex, box)
  box.__environment.getglobals = function() return box.__environment end
  setmetatable(box.__globals, box)
  setmetatable(box, SandboxClass)
  if name ~= nil then Sandboxes[name] = box end
  return box
end

function Sandbox.RemoveSandbox(box)
  if box.__name ~= nil then Sandboxes[box.__name] = nil end
end

function Sandbox:GetEnvironment()
  return self.__environment
end

function Sandbox:SetEnvironment(environment)
  setmetatable(self, nil)
  self.__environment = environment or {}
  setmetatable(self, SandboxClass)
end

function Sandbox:ClearGlobals()
  self:SetEnvironment({})
end

function Sandbox:SetSandbox(func)
  setfenv(func, self.__globals)
end

function Sandbox:DoFile(fileName)
  dofile(fileName)
end

function Sandbox:DoString(text)
  scope = self.__globals
  local chunk, message = loadstring(text)
  if not chunk then error(message, 0) end
  setfenv(chunk, self.__globals)
  local ok, failure = pcall(chunk)
  if not ok then error(failure, 0) end
  return true
end

TRUE = 1
FALSE = 0

#ifdef _DEBUG
function LOG(...)
  host:LOG(string.format(...))
end
#else
function LOG(...)
end
#endif

-- ERROR(format, ...): raises the formatted text, placed at the caller.
function ERROR(...)
  error(string.format(...), 2)
end

-- enum(start, values) or enum(values): each value mapped to consecutive
-- numbers from start (from 0 when no start is given).
function enum(start, values)
  if type(start) == "table" then
    start, values = 0, start
  end
  local result = {}
  local n = start
  for _, value in pairs(values) do
    result[value] = n
    n = n + 1
  end
  return result
end
