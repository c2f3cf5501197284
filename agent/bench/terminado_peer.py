#!/usr/bin/python3
# The peer terminal-over-WebSocket server for the terminal benchmark: one shell per connection.
import sys

import tornado.ioloop
import tornado.web
from terminado import TermSocket, UniqueTermManager

port, shell = int(sys.argv[1]), sys.argv[2]
manager = UniqueTermManager(shell_command=[shell])
app = tornado.web.Application([(r"/websocket", TermSocket, {"term_manager": manager})])
app.listen(port, "127.0.0.1")
print("peer listening", flush=True)
tornado.ioloop.IOLoop.current().start()
