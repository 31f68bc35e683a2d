package com.tamrel.zqklivesdk;

// Test stand-in of the app's queued-song class: the native side creates it with the no-argument
// constructor and writes the three fields once.
public class IZQKLiveQueueSong {
    public int songIId;
    public int userId;
    public String musicID;

    public IZQKLiveQueueSong() {}
}
